// Reading numbered files: text lines through the buffer, records at
// positions with a block read ahead, the end of the data, and what follows a
// DOS end mark.
#include <algorithm>
#include <cstring>
#include <string>

#include "dos/dos_context.h"
#include "dos/file_access.h"
#include "dos/file_activity.h"
#include "dos/file_records.h"
#include "dos/host_errors.h"
#include "runtime/failure.h"

namespace tlv {

namespace {

// The number for a failed read at a record position.
ErrorNumber PositionErrorNumber(const OpenFileRecord& record, std::int64_t result) {
  const HostError error = ErrorOf(result);
  if (error == HostError::NotSeekable || error == HostError::Invalid) {
    return ErrorNumberFor(HostOperation::Position, error);
  }
  return TransferErrorNumber(record, result);
}

// Called with the byte 26 at bufferIndex.
void MarkEnd(OpenFileRecord& record) {
  record.endMark =
      record.bytesRead - static_cast<std::int64_t>(record.bufferCount - record.bufferIndex);
  record.moreData = false;
  record.bufferCount = record.bufferIndex;
}

// Makes an unread byte available in the buffer; false at the end of the
// data. A byte 26 is left in place for the caller to see.
bool FillBuffer(DosContext& dos, OpenFileRecord& record) {
  if (record.bufferIndex < record.bufferCount) return true;
  if (!record.moreData) return false;
  std::int64_t n = dos.host->Read(record.handle, record.buffer.data(), record.buffer.size());
  if (n < 0) Fail(dos, TransferErrorNumber(record, n), ErrorOf(n));
  record.bufferIndex = 0;
  record.bufferCount = static_cast<std::size_t>(n);
  record.bytesRead += n;
  if (n == 0) {
    record.moreData = false;
    record.readToEnd = true;
    return false;
  }
  return true;
}

// The next byte without using it up; false at the end of the data (which
// a byte 26 marks as well).
bool PeekByte(DosContext& dos, OpenFileRecord& record, char* byte) {
  if (!FillBuffer(dos, record)) return false;
  char c = record.buffer[record.bufferIndex];
  if (c == kEndOfData) {
    MarkEnd(record);
    return false;
  }
  *byte = c;
  return true;
}

// Binary reads of records that are small beside the read buffer come from a
// block of the file read ahead: one host call for many records. True when
// `text` was filled that way, with *got the bytes the file had for it (fewer
// at its end). False when the caller is to read the bytes itself: for large
// reads. A block that cannot be read fails the read that needed it: the scan
// reads every record up to the end of the file, so it would meet the same
// failure a record or two later.
// Whether the block a Binary file read ahead holds the `size` bytes from
// `offset` on.
bool BlockHolds(const OpenFileRecord& record, std::int64_t offset, std::size_t size) {
  return offset >= record.blockOffset &&
         offset + static_cast<std::int64_t>(size) <=
             record.blockOffset + static_cast<std::int64_t>(record.bufferCount);
}

bool ReadHeldBlock(DosContext& dos, OpenFileRecord& record, std::int64_t offset, Text& text,
                   std::size_t* got) {
  const std::size_t size = text.size();
  if (size > kReadBufferSize / 4) return false;
  if (!BlockHolds(record, offset, size)) {
    record.buffer.resize(kReadBufferSize);
    record.bufferCount = 0;
    record.blockOffset = offset;
    const std::int64_t filled =
        ReadFully(*dos.host, record.handle, record.buffer.data(), record.buffer.size(), offset);
    if (filled < 0) Fail(dos, PositionErrorNumber(record, filled), ErrorOf(filled));
    record.bufferCount = static_cast<std::size_t>(filled);
  }
  const std::size_t from = static_cast<std::size_t>(offset - record.blockOffset);
  *got = std::min(size, record.bufferCount - from);
  std::memcpy(text.data(), record.buffer.data() + from, *got);
  return true;
}

// The common cases of the per-line and per-record reads, done without the
// file operation that every other case opens: the bytes are in the buffer
// already, so no host call is made and nothing can fail (each case below is
// exactly the one in which the full operation makes no host call and raises
// nothing). Each returns false, having changed nothing, when the full
// operation is needed.

// The carriage return that ends the next line of an Input file's buffer
// when the line holds no other line-ending byte; null when there is none.
const char* BufferedLineEnd(const OpenFileRecord* record) {
  if (record == nullptr || record->mode != FileMode::Input) return nullptr;
  const char* const begin = record->buffer.data() + record->bufferIndex;
  const char* const end = record->buffer.data() + record->bufferCount;
  const char* const stop = FindLineStop(begin, end);
  return stop != end && *stop == kCarriageReturn ? stop : nullptr;
}

// A whole line up to a carriage return that is not the buffer's last byte,
// holding no other line-ending byte, not too long, and not followed by a
// byte 26 (which marks the end).
bool ReadBufferedLine(DosContext& dos, int number, Text* line) {
  OpenFileRecord* record = FindRecord(dos, number);
  const char* const stop = BufferedLineEnd(record);
  if (stop == nullptr) return false;
  const char* const begin = record->buffer.data() + record->bufferIndex;
  const char* const end = record->buffer.data() + record->bufferCount;
  if (end - stop < 2 || stop[1] == kEndOfData) return false;
  const auto length = static_cast<std::size_t>(stop - begin);
  if (length >= kMaxTextLength) return false;
  line->assign(begin, length);
  record->bufferIndex += length + (stop[1] == kLineFeed ? 2 : 1);
  return true;
}

// An Input file whose buffer holds an unread byte other than 26.
bool BufferedDataAhead(DosContext& dos, int number) {
  const OpenFileRecord* record = FindRecord(dos, number);
  return record != nullptr && record->mode == FileMode::Input &&
         record->bufferIndex < record->bufferCount &&
         record->buffer[record->bufferIndex] != kEndOfData;
}

// A record of `size` bytes wholly inside the block of a Binary file read
// ahead: where it lies in the block, the file's position moved past it.
const char* HeldRecord(DosContext& dos, int number, std::int32_t position, std::size_t size) {
  if (position < 1 || size == 0 || size > kReadBufferSize / 4) return nullptr;
  OpenFileRecord* record = FindRecord(dos, number);
  if (record == nullptr || record->mode != FileMode::Binary) return nullptr;
  const std::int64_t offset = static_cast<std::int64_t>(position) - 1;
  if (!BlockHolds(*record, offset, size)) return nullptr;
  record->bytePosition = offset + static_cast<std::int64_t>(size);
  record->moreData = true;
  return record->buffer.data() + (offset - record->blockOffset);
}

// A record wholly inside the block of a Binary file read ahead.
bool ReadHeldRecord(DosContext& dos, int number, std::int32_t position, Text& text) {
  const char* const held = HeldRecord(dos, number, position, text.size());
  if (held == nullptr) return false;
  std::memcpy(text.data(), held, text.size());
  return true;
}

}  // namespace

void ReadLine(DosContext& dos, int number, Text& line) {
  // The common case straight into the caller's storage, which a pass that
  // reads line after line reuses instead of allocating a string per line.
  if (!ReadBufferedLine(dos, number, &line)) line = ReadLine(dos, number);
}

Text ReadLine(DosContext& dos, int number) {
  Text buffered;
  if (ReadBufferedLine(dos, number, &buffered)) return buffered;
  const FileOperation activity(dos, FileVerb::Reading, number);
  OpenFileRecord& record = RecordOrFail(dos, number);
  if (record.mode == FileMode::Binary) Fail(dos, kErrBadFileMode);
  if (record.mode != FileMode::Input) Fail(dos, kErrInputPastEnd);

  char first;
  if (!PeekByte(dos, record, &first)) Fail(dos, kErrInputPastEnd);

  Text line;
  bool afterLineFeed = false;  // the last byte put in the line was a line feed
  for (;;) {
    if (!FillBuffer(dos, record)) return line;
    const char* begin = record.buffer.data() + record.bufferIndex;
    const char* end = record.buffer.data() + record.bufferCount;
    const char* stop = FindLineStop(begin, end);
    if (stop > begin) {
      line.append(begin, static_cast<std::size_t>(stop - begin));
      record.bufferIndex += static_cast<std::size_t>(stop - begin);
      afterLineFeed = false;
      if (line.size() >= kMaxTextLength) Fail(dos, kErrIllegalCall);
      if (stop == end) continue;
    }
    switch (*stop) {
      case 0:
        ++record.bufferIndex;  // never part of a line
        break;
      case kEndOfData:
        MarkEnd(record);
        return line;
      case kLineFeed:
        ++record.bufferIndex;
        line += kLineFeed;
        afterLineFeed = true;
        if (line.size() >= kMaxTextLength) Fail(dos, kErrIllegalCall);
        break;
      default: {  // carriage return
        ++record.bufferIndex;
        if (afterLineFeed) {
          line += kCarriageReturn;
          afterLineFeed = false;
          if (line.size() >= kMaxTextLength) Fail(dos, kErrIllegalCall);
          break;
        }
        char next;
        if (PeekByte(dos, record, &next) && next == kLineFeed) ++record.bufferIndex;
        return line;
      }
    }
  }
}

bool PeekBufferedLine(DosContext& dos, int number, std::string_view* line) {
  const OpenFileRecord* record = FindRecord(dos, number);
  const char* const stop = BufferedLineEnd(record);
  if (stop == nullptr) return false;
  const char* const begin = record->buffer.data() + record->bufferIndex;
  *line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
  return true;
}

std::int64_t ReadingOffset(DosContext& dos, int number) {
  const OpenFileRecord* record = FindRecord(dos, number);
  if (record == nullptr || record->mode != FileMode::Input || record->endMark >= 0) return -1;
  // The bytes handed over, less those still buffered.
  return record->bytesRead - static_cast<std::int64_t>(record->bufferCount - record->bufferIndex);
}

bool MoveReadingTo(DosContext& dos, int number, std::int64_t offset) {
  const FileOperation activity(dos, FileVerb::Reading, number);
  OpenFileRecord& record = RecordOrFail(dos, number);
  if (record.isDevice) return false;
  const std::int64_t position = ReadingOffset(dos, number);
  if (position < 0 || offset < position) return false;
  if (offset <= record.bytesRead) {
    record.bufferIndex += static_cast<std::size_t>(offset - position);
    return true;
  }
  const std::int64_t moved = dos.host->Seek(record.handle, offset);
  if (moved < 0) Fail(dos, TransferErrorNumber(record, moved), ErrorOf(moved));
  record.bytesRead = offset;
  record.bufferIndex = 0;
  record.bufferCount = 0;
  record.moreData = true;
  record.readToEnd = false;
  return true;
}

int AtEnd(DosContext& dos, int number) {
  if (BufferedDataAhead(dos, number)) return 0;
  const FileOperation activity(dos, FileVerb::Reading, number);
  OpenFileRecord& record = RecordOrFail(dos, number);
  if (IsWriting(record.mode)) Fail(dos, kErrBadFileMode);
  if (!record.moreData && record.bufferIndex >= record.bufferCount) return -1;
  if (record.mode == FileMode::Binary) return record.moreData ? 0 : -1;
  char next;
  return PeekByte(dos, record, &next) ? 0 : -1;
}

std::string_view ReadAtView(DosContext& dos, int number, std::int32_t position, Text& text) {
  if (const char* held = HeldRecord(dos, number, position, text.size())) {
    return {held, text.size()};
  }
  ReadAt(dos, number, position, text);
  return text;
}

void ReadAt(DosContext& dos, int number, std::int32_t position, Text& text) {
  if (ReadHeldRecord(dos, number, position, text)) return;
  const FileOperation activity(dos, FileVerb::Reading, number);
  if (position < 1) Fail(dos, kErrBadRecordNumber);
  OpenFileRecord& record = RecordOrFail(dos, number);
  if (record.mode != FileMode::Binary) Fail(dos, kErrBadFileMode);
  if (text.empty()) return;

  const std::int64_t offset = static_cast<std::int64_t>(position) - 1;
  std::size_t got = 0;
  if (!ReadHeldBlock(dos, record, offset, text, &got)) {
    const std::int64_t n = ReadFully(*dos.host, record.handle, text.data(), text.size(), offset);
    if (n < 0) Fail(dos, PositionErrorNumber(record, n), ErrorOf(n));
    got = static_cast<std::size_t>(n);
  }
  record.bytePosition = offset + static_cast<std::int64_t>(got);
  record.moreData = true;
  if (got < text.size()) {
    record.moreData = false;
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(got), text.end(), '\0');
  }
}

DataAfterEndMark FindDataAfterEndMark(DosContext& dos, int number) {
  const FileOperation activity(dos, FileVerb::Reading, number);
  const OpenFileRecord& record = RecordOrFail(dos, number);
  DataAfterEndMark found;
  if (record.mode != FileMode::Input || record.endMark < 0) return found;
  FileInfo info;
  const int status = dos.host->StatFd(record.handle, &info);
  if (status < 0) Fail(dos, TransferErrorNumber(record, status), ErrorOf(status));
  // More bytes 26 after the first are the padding of a DOS end mark; any
  // other byte is text that a rewrite would lose.
  std::vector<char> block(kReadBufferSize);
  for (std::int64_t offset = record.endMark + 1; offset < info.size;) {
    const std::int64_t n = ReadFully(*dos.host, record.handle, block.data(), block.size(), offset);
    if (n < 0) Fail(dos, TransferErrorNumber(record, n), ErrorOf(n));
    if (n == 0) break;
    const auto end = block.begin() + static_cast<std::ptrdiff_t>(n);
    if (std::find_if(block.begin(), end, [](char c) { return c != kEndOfData; }) != end) {
      found.mark = record.endMark;
      found.following = info.size - record.endMark - 1;
      break;
    }
    offset += n;
  }
  return found;
}

}  // namespace tlv
