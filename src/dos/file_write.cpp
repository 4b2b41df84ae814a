// Writing and closing numbered files: lines through the write buffer, a
// write cut short by a full disk taken back, and the close that writes what
// is left.
#include <cstring>

#include "dos/dos_context.h"
#include "dos/file_access.h"
#include "dos/file_activity.h"
#include "dos/file_records.h"
#include "dos/host_errors.h"
#include "runtime/failure.h"

namespace tlv {

namespace {

// After an appending write that stored only the first `stored` bytes of
// `data` (a full disk): the file is cut back to where they began, if it
// still ends with them, so that no half line is left for the next writer to
// continue. Anything another program appended after them stays.
void TakeBackCutWrite(Host& host, const OpenFileRecord& record, const char* data,
                      std::size_t stored) {
  FileInfo info;
  const auto length = static_cast<std::int64_t>(stored);
  if (host.StatFd(record.handle, &info) < 0 || info.size < length) return;
  std::vector<char> end(stored);
  const std::int64_t got = ReadFully(host, record.handle, end.data(), stored, info.size - length);
  if (got != length || std::memcmp(end.data(), data, stored) != 0) return;
  // A line another program appended meanwhile stays.
  const std::int64_t size = info.size;
  if (host.StatFd(record.handle, &info) < 0 || info.size != size) return;
  host.Truncate(record.handle, size - length);
}

// Why bytes could not be stored: the number (0: they were) and the host's
// failure behind it.
struct StoreFailure {
  ErrorNumber number = 0;
  HostError cause = HostError::None;
};

StoreFailure TransferFailure(const OpenFileRecord& record, std::int64_t result) {
  return {TransferErrorNumber(record, result), ErrorOf(result)};
}

// Writes bytes to the file, carrying out a pending truncation first. A
// short write is a full disk.
StoreFailure StoreBytes(DosContext& dos, OpenFileRecord& record, const char* data,
                        std::size_t size) {
  Host& host = *dos.host;
  if (record.truncatePending) {
    int result = host.Truncate(record.handle, 0);
    if (result < 0) return TransferFailure(record, result);
    record.truncatePending = false;
  }
  if (size == 0) return {};
  std::int64_t n = host.Write(record.handle, data, size);
  if (n < 0) return TransferFailure(record, n);
  if (static_cast<std::size_t>(n) < size) {
    if (record.isDevice) return {kErrDeviceIo};
    if (record.mode == FileMode::Append && n > 0) {
      TakeBackCutWrite(host, record, data, static_cast<std::size_t>(n));
    }
    return {kErrDiskFull};
  }
  return {};
}

// A failed write: what the buffer held is given up, so that closing the
// file does not try it again.
[[noreturn]] void FailWrite(DosContext& dos, OpenFileRecord& record, StoreFailure failure) {
  record.writeFailed = true;
  record.bufferCount = 0;
  Fail(dos, failure.number, failure.cause);
}

void PutBytes(DosContext& dos, OpenFileRecord& record, const char* data, std::size_t size) {
  const std::size_t capacity = record.buffer.size();
  while (size > 0) {
    std::size_t take = std::min(capacity - record.bufferCount, size);
    std::memcpy(record.buffer.data() + record.bufferCount, data, take);
    record.bufferCount += take;
    data += take;
    size -= take;
    if (record.bufferCount < capacity) return;
    StoreFailure failed = StoreBytes(dos, record, record.buffer.data(), capacity);
    if (failed.number != 0) FailWrite(dos, record, failed);
    record.bufferCount = 0;
    if (size >= capacity) {
      failed = StoreBytes(dos, record, data, size);
      if (failed.number != 0) FailWrite(dos, record, failed);
      return;
    }
  }
}

// The common case of writing a line, done without the file operation that
// every other case opens: the line fits in what is left of the buffer, so no
// host call is made and nothing can fail. False, having changed nothing,
// when the full operation is needed.
bool WriteBufferedLine(DosContext& dos, int number, std::string_view text) {
  if (number < 1 || number > 255) return false;
  OpenFileRecord* record = FindRecord(dos, number);
  if (record == nullptr || !IsWriting(record->mode) || record->isDevice) return false;
  if (record->bufferCount + text.size() + 2 >= record->buffer.size()) return false;
  record->writeFailed = false;
  char* out = record->buffer.data() + record->bufferCount;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = kCarriageReturn;
  out[text.size() + 1] = kLineFeed;
  record->bufferCount += text.size() + 2;
  return true;
}

}  // namespace

void WriteLine(DosContext& dos, int number, std::string_view text) {
  if (WriteBufferedLine(dos, number, text)) return;
  const FileOperation activity(dos, FileVerb::Writing, number);
  if (number < 1 || number > 255) Fail(dos, kErrBadFileNumber);
  OpenFileRecord& record = RecordOrFail(dos, number);
  if (!IsWriting(record.mode)) Fail(dos, kErrBadFileMode);
  record.writeFailed = false;

  if (record.isDevice) {
    // At once, without byte 26.
    Text out;
    out.reserve(text.size() + 2);
    for (char c : text) {
      if (c != kEndOfData) out += c;
    }
    out += "\r\n";
    std::size_t done = 0;
    while (done < out.size()) {
      std::int64_t n = dos.host->Write(record.handle, out.data() + done, out.size() - done);
      if (n < 0) FailWrite(dos, record, TransferFailure(record, n));
      if (n == 0) FailWrite(dos, record, {kErrDeviceIo});
      done += static_cast<std::size_t>(n);
    }
    return;
  }
  PutBytes(dos, record, text.data(), text.size());
  PutBytes(dos, record, "\r\n", 2);
}

void CloseFile(DosContext& dos, int number) {
  const FileOperation activity(dos, FileVerb::Closing, number);
  auto it = dos.files.open.find(number);
  if (it == dos.files.open.end()) return;
  OpenFileRecord& record = it->second;

  StoreFailure failed;
  if (IsWriting(record.mode) && !record.isDevice && !record.writeFailed) {
    failed = StoreBytes(dos, record, record.buffer.data(), record.bufferCount);
  }
  int closed = dos.host->Close(record.handle);
  if (failed.number == 0 && closed < 0) failed = TransferFailure(record, closed);
  // The record goes even when the file could not be written, so that the
  // end of the run always gets through the table.
  dos.files.open.erase(it);
  if (failed.number != 0) Fail(dos, failed.number, failed.cause);
}

void CloseAll(DosContext& dos) {
  // A failing file is closed and out of the table before its failure is
  // raised; the files after it stay open, so that the end of the run, which
  // calls this again until the table is empty, reports every failure in turn.
  while (!dos.files.open.empty()) {
    CloseFile(dos, dos.files.open.begin()->first);
  }
}

}  // namespace tlv
