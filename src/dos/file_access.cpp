// File access by file number: text lines through a buffer, byte blocks at
// positions, appends. Every host call goes through services.host.
#include "dos/file_access.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dos/file_activity.h"
#include "dos/host_errors.h"
#include "dos/lookup.h"
#include "dos/paths.h"
#include "dos/services.h"
#include "runtime/failure.h"

namespace tlv {

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kEndOfData = 26;

// Bytes that end a plain run of a line: 0, LF, CR and 26.
constexpr std::array<bool, 256> MakeLineStops() {
  std::array<bool, 256> stops{};
  stops[0] = stops[10] = stops[13] = stops[26] = true;
  return stops;
}
constexpr std::array<bool, 256> kLineStops = MakeLineStops();

bool IsReading(FileMode mode) { return mode == FileMode::Input || mode == FileMode::Binary; }
bool IsWriting(FileMode mode) { return mode == FileMode::Output || mode == FileMode::Append; }

OpenFileRecord* FindRecord(Services& services, int number) {
  auto it = services.files.open.find(number);
  return it == services.files.open.end() ? nullptr : &it->second;
}

OpenFileRecord& RecordOrFail(Services& services, int number) {
  OpenFileRecord* record = FindRecord(services, number);
  if (record == nullptr) FatalError(kErrBadFileNumber);
  return *record;
}

// The number for a failed read, write, truncation or close. A character
// device fails with 57 where a disk file would give 70 or 75.
ErrorNumber TransferErrorNumber(const OpenFileRecord& record, std::int64_t result) {
  return ErrorNumberFor(record.isDevice ? HostOperation::DeviceTransfer : HostOperation::Transfer,
                        ErrorOf(result));
}

// The operation of opening a file in `mode`.
HostOperation OpeningIn(FileMode mode) {
  switch (mode) {
    case FileMode::Input:
      return HostOperation::OpenForReading;
    case FileMode::Output:
      return HostOperation::OpenForWriting;
    case FileMode::Append:
    case FileMode::Binary:
      break;
  }
  return HostOperation::OpenForUpdate;
}

// Reads up to `size` bytes at `offset`, as many as the host has; the count
// read, or a failed result.
std::int64_t ReadFully(Host& host, int fd, char* buffer, std::size_t size, std::int64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const std::int64_t n =
        host.ReadAt(fd, buffer + got, size - got, offset + static_cast<std::int64_t>(got));
    if (n < 0) return n;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

// The number for a failed read at a record position.
ErrorNumber PositionErrorNumber(const OpenFileRecord& record, std::int64_t result) {
  const HostError error = ErrorOf(result);
  if (error == HostError::NotSeekable || error == HostError::Invalid) {
    return ErrorNumberFor(HostOperation::Position, error);
  }
  return TransferErrorNumber(record, result);
}

// Device names with a colon that name no file: KYBD: SCRN: CONS: are
// refused with 54, the others with 80. 0 for any other path.
ErrorNumber DeviceNameRefusal(const Text& path) {
  if (path.size() < 5 || path[4] != ':') return 0;
  std::string name = UpperCase(path.substr(0, 4));
  if (name == "KYBD" || name == "SCRN" || name == "CONS") return kErrBadFileMode;
  if (name == "COM1" || name == "COM2" || name == "LPT1" || name == "LPT2" || name == "LPT3" ||
      name == "PIPE") {
    return kErrBadDevice;
  }
  return 0;
}

// --- Opening ---------------------------------------------------------------

// Whether a lock call failed because the file system has no locks; the run
// then goes on without them.
bool LocksUnsupported(int result) {
  return ErrorOf(result) == HostError::NotSupported || ErrorOf(result) == HostError::Invalid;
}

// Takes an advisory lock on a descriptor that is not yet in the table. A
// lock that another program holds is a sharing conflict: 70.
void LockOrFail(Services& services, int fd, bool exclusive) {
  const int locked = services.host->Lock(fd, exclusive);
  if (locked == 0 || LocksUnsupported(locked)) return;
  services.host->Close(fd);
  FailWith(HostOperation::Lock, ErrorOf(locked));
}

// Opens an existing host file, or creates it, with the access the mode asks
// for. Returns the descriptor; raises the mode's error numbers.
int OpenHostFile(Services& services, const HostTarget& target, FileMode mode, OpenOption option) {
  Host& host = *services.host;
  auto failed = [&](int fd) { FailWith(OpeningIn(mode), ErrorOf(fd)); };
  // Refused for reading and writing: one of these.
  auto refused = [](int fd) {
    const HostError error = ErrorOf(fd);
    return error == HostError::AccessDenied || error == HostError::NotPermitted ||
           error == HostError::ReadOnlyMedium || error == HostError::InUse;
  };

  if (option == OpenOption::NewFile && target.exists) FatalError(kErrFileExists);
  if (option == OpenOption::ReadOnly && !target.exists) FatalError(kErrFileNotFound);
  if (target.exists) {
    // Only regular files are opened through host names.
    if (!target.info.isRegular) FatalError(kErrPathAccess);
    if (option == OpenOption::ReadOnly) {
      const int fd = host.Open(target.path, OpenMode::Reading());
      if (fd < 0) failed(fd);
      return fd;
    }
    switch (mode) {
      case FileMode::Input: {
        int fd = host.Open(target.path, OpenMode::Reading());
        if (fd < 0) failed(fd);
        return fd;
      }
      case FileMode::Output: {
        // Read-only is checked here: the host lets root write anyway.
        if (!target.info.isWritable) FatalError(kErrPathAccess);
        int fd = host.Open(target.path, OpenMode::Writing());
        if (fd < 0) failed(fd);
        LockOrFail(services, fd, true);
        return fd;
      }
      case FileMode::Append: {
        if (!target.info.isWritable) FatalError(kErrPathAccess);
        // Every write goes to the true end of the file, wherever other
        // programs have brought it meanwhile.
        OpenMode appending = OpenMode::Updating();
        appending.append = true;
        int fd = host.Open(target.path, appending);
        if (fd < 0) failed(fd);
        return fd;
      }
      case FileMode::Binary: {
        // Read and write, then write only, then read only: a read-only file
        // still opens.
        int fd = Failed(HostError::AccessDenied);
        if (target.info.isWritable) {
          fd = host.Open(target.path, OpenMode::Updating());
          if (refused(fd)) fd = host.Open(target.path, OpenMode::Writing());
        }
        if (refused(fd)) fd = host.Open(target.path, OpenMode::Reading());
        if (fd < 0) failed(fd);
        return fd;
      }
    }
  }

  if (mode == FileMode::Input) FatalError(kErrFileNotFound);
  OpenMode creating = mode == FileMode::Output ? OpenMode::Writing() : OpenMode::Updating();
  // A new file is made where no name is, never through a link at the name.
  creating.creation =
      option == OpenOption::NewFile ? OpenMode::Creation::New : OpenMode::Creation::IfMissing;
  creating.append = mode == FileMode::Append;
  // A new Output file is the work file of an update: it is readable by its
  // owner alone until the update gives it the permissions of the file it
  // replaces.
  creating.ownerOnly = mode == FileMode::Output;
  int fd = host.Open(target.path, creating);
  if (fd < 0) failed(fd);
  if (mode == FileMode::Output) LockOrFail(services, fd, true);
  return fd;
}

int OpenDevice(Services& services, const HostTarget& target, FileMode mode) {
  if (target.device == DeviceKind::Absent) FatalError(kErrDeviceNotReady);
  OpenMode opening = OpenMode::Reading();
  if (mode == FileMode::Output || mode == FileMode::Append) opening = OpenMode::Writing();
  if (mode == FileMode::Binary) opening = OpenMode::Updating();
  opening.device = true;
  int fd = services.host->Open(target.path, opening);
  if (fd < 0) FailWith(HostOperation::OpenDevice, ErrorOf(fd));
  return fd;
}

// Closes a descriptor that is not yet in the table and raises `number`.
[[noreturn]] void CloseAndFail(Services& services, int fd, ErrorNumber number) {
  services.host->Close(fd);
  FatalError(number);
}

// Append: writing starts at the first byte 26 among the last 128 bytes,
// which the new text overwrites, or at the end. Only a DOS end mark and its
// padding are overwritten: a byte 26 with anything but bytes 26 after it (a
// line another program appended after the mark) is left, and the text goes
// at the end. The file is open for appending, so the end is the true end at
// the moment of the write; only for a byte 26 is it opened again to write at
// that place (for reading too, so that a write cut short can be taken back).
void PositionForAppend(Services& services, OpenFileRecord& record, std::int64_t size,
                       const std::string& hostPath) {
  Host& host = *services.host;
  std::int64_t position = size;
  if (size > 0) {
    std::int64_t start = std::max<std::int64_t>(0, size - 128);
    char tail[128];
    const std::int64_t got =
        ReadFully(host, record.handle, tail, static_cast<std::size_t>(size - start), start);
    if (got < 0) CloseAndFail(services, record.handle, TransferErrorNumber(record, got));
    const char* const tailEnd = tail + got;
    const char* const mark = std::find(static_cast<const char*>(tail), tailEnd, kEndOfData);
    if (mark != tailEnd &&
        std::all_of(mark, tailEnd, [](char byte) { return byte == kEndOfData; })) {
      position = start + (mark - tail);
    }
  }
  if (position == size) return;
  const int fd = host.Open(hostPath, OpenMode::Updating());
  if (fd < 0) {
    CloseAndFail(services, record.handle,
                 ErrorNumberFor(HostOperation::OpenForUpdate, ErrorOf(fd)));
  }
  host.Close(record.handle);
  record.handle = fd;
  std::int64_t moved = host.Seek(record.handle, position);
  if (moved < 0) CloseAndFail(services, record.handle, TransferErrorNumber(record, moved));
}

// --- Reading ---------------------------------------------------------------

// Called with the byte 26 at bufferIndex.
void MarkEnd(OpenFileRecord& record) {
  record.endMark =
      record.bytesRead - static_cast<std::int64_t>(record.bufferCount - record.bufferIndex);
  record.moreData = false;
  record.bufferCount = record.bufferIndex;
}

// The first byte from p on that ends a run of line bytes (0, line feed,
// carriage return, 26); `end` when there is none. Sixteen bytes are looked
// at at once where the processor has SSE2 (every x86-64 one), else eight.
const char* FindLineStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i lineFeed = _mm_set1_epi8(kLineFeed);
  const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn);
  const __m128i endOfData = _mm_set1_epi8(kEndOfData);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_cmpeq_epi8(bytes, lineFeed)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, carriageReturn), _mm_cmpeq_epi8(bytes, endOfData)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto holds = [](std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
  };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (holds(word, 0) | holds(word, kLineFeed) | holds(word, kCarriageReturn) |
        holds(word, kEndOfData)) {
      break;
    }
    p += 8;
  }
#endif
  while (p < end && !kLineStops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Makes an unread byte available in the buffer; false at the end of the
// data. A byte 26 is left in place for the caller to see.
bool FillBuffer(Services& services, OpenFileRecord& record) {
  if (record.bufferIndex < record.bufferCount) return true;
  if (!record.moreData) return false;
  std::int64_t n = services.host->Read(record.handle, record.buffer.data(), record.buffer.size());
  if (n < 0) FatalError(TransferErrorNumber(record, n));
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
bool PeekByte(Services& services, OpenFileRecord& record, char* byte) {
  if (!FillBuffer(services, record)) return false;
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

bool ReadHeldBlock(Services& services, OpenFileRecord& record, std::int64_t offset, Text& text,
                   std::size_t* got) {
  const std::size_t size = text.size();
  if (size > kReadBufferSize / 4) return false;
  if (!BlockHolds(record, offset, size)) {
    record.buffer.resize(kReadBufferSize);
    record.bufferCount = 0;
    record.blockOffset = offset;
    const std::int64_t filled = ReadFully(*services.host, record.handle, record.buffer.data(),
                                          record.buffer.size(), offset);
    if (filled < 0) FatalError(PositionErrorNumber(record, filled));
    record.bufferCount = static_cast<std::size_t>(filled);
  }
  const std::size_t from = static_cast<std::size_t>(offset - record.blockOffset);
  *got = std::min(size, record.bufferCount - from);
  std::memcpy(text.data(), record.buffer.data() + from, *got);
  return true;
}

// --- Writing ---------------------------------------------------------------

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

// Writes bytes to the file, carrying out a pending truncation first.
// Returns 0 or the error number; a short write is a full disk.
ErrorNumber StoreBytes(Services& services, OpenFileRecord& record, const char* data,
                       std::size_t size) {
  Host& host = *services.host;
  if (record.truncatePending) {
    int result = host.Truncate(record.handle, 0);
    if (result < 0) return TransferErrorNumber(record, result);
    record.truncatePending = false;
  }
  if (size == 0) return 0;
  std::int64_t n = host.Write(record.handle, data, size);
  if (n < 0) return TransferErrorNumber(record, n);
  if (static_cast<std::size_t>(n) < size) {
    if (record.isDevice) return kErrDeviceIo;
    if (record.mode == FileMode::Append && n > 0) {
      TakeBackCutWrite(host, record, data, static_cast<std::size_t>(n));
    }
    return kErrDiskFull;
  }
  return 0;
}

// A failed write: what the buffer held is given up, so that closing the
// file does not try it again.
[[noreturn]] void FailWrite(OpenFileRecord& record, ErrorNumber number) {
  record.writeFailed = true;
  record.bufferCount = 0;
  FatalError(number);
}

void PutBytes(Services& services, OpenFileRecord& record, const char* data, std::size_t size) {
  const std::size_t capacity = record.buffer.size();
  while (size > 0) {
    std::size_t take = std::min(capacity - record.bufferCount, size);
    std::memcpy(record.buffer.data() + record.bufferCount, data, take);
    record.bufferCount += take;
    data += take;
    size -= take;
    if (record.bufferCount < capacity) return;
    ErrorNumber failed = StoreBytes(services, record, record.buffer.data(), capacity);
    if (failed != 0) FailWrite(record, failed);
    record.bufferCount = 0;
    if (size >= capacity) {
      failed = StoreBytes(services, record, data, size);
      if (failed != 0) FailWrite(record, failed);
      return;
    }
  }
}

}  // namespace

int FreeFileNumber(Services& services) {
  int number = 1;
  while (services.files.open.count(number) != 0) ++number;
  return number;
}

namespace {

// The rest of an open, once the path is found at `target`: the same file
// open under another number, the host's open, the record and its buffer.
void OpenLocated(Services& services, const NormalizedPath& normalized, const HostTarget& target,
                 int number, FileMode mode, OpenOption option) {
  // The same file open under another number: only both for reading.
  const std::string hostPath =
      target.lookupError < 0 || target.device != DeviceKind::None ? std::string() : target.path;
  for (const auto& [otherNumber, other] : services.files.open) {
    if (SameFile(other.path, other.hostPath, normalized.dos, hostPath) &&
        !(IsReading(other.mode) && IsReading(mode))) {
      FatalError(kErrFileAlreadyOpen);
    }
  }

  // Open it on the host.
  if (target.lookupError < 0) {
    int error = target.lookupError;
    if (IsAbsence(ErrorOf(error))) FatalError(kErrPathNotFound);
    FailWith(OpeningIn(mode), ErrorOf(error));
  }
  const bool isDeviceName = target.device != DeviceKind::None;
  int fd = isDeviceName ? OpenDevice(services, target, mode)
                        : OpenHostFile(services, target, mode, option);

  FileInfo info;
  int statResult = services.host->StatFd(fd, &info);
  if (statResult < 0) {
    CloseAndFail(services, fd, ErrorNumberFor(HostOperation::Status, ErrorOf(statResult)));
  }
  if (!isDeviceName && !info.isRegular) CloseAndFail(services, fd, kErrPathAccess);

  // The record.
  OpenFileRecord record;
  record.number = number;
  record.mode = mode;
  record.handle = fd;
  record.isDevice = isDeviceName || info.isCharDevice;
  record.moreData = true;
  record.path = normalized.dos;
  record.hostPath = hostPath;

  if (mode == FileMode::Input) {
    // A device hands out what it has; the buffer changes nothing there.
    record.buffer.resize(kReadBufferSize);
  } else if (record.isDevice) {
    // Character devices: written unbuffered; Append is the same as Output.
  } else if (mode == FileMode::Output) {
    // The old content goes when the first block is stored, or at close.
    record.buffer.resize(kWriteBufferSize);
    record.truncatePending = true;
  } else if (mode == FileMode::Append) {
    // After the text, over a byte 26 near the end.
    record.buffer.resize(kAppendBufferSize);
    PositionForAppend(services, record, info.size, target.path);
  }
  services.files.open.emplace(number, std::move(record));
}

bool SameDrives(const Drives& a, const Drives& b) {
  return a.currentDrive == b.currentDrive && a.hostRoot == b.hostRoot &&
         a.currentDirectory == b.currentDirectory;
}

// An open through the place remembered for `path`: false, with no host call
// made, when there is none to use; false too when the file is not in the
// remembered directory, which may be gone. Otherwise the file is opened (or
// its failure raised) as OpenFile would, without normalizing the path or
// looking up its directories.
bool OpenAtRememberedPlace(Services& services, const Text& path, int number, FileMode mode) {
  FileTable& files = services.files;
  const auto place = files.remembered.find(path);
  if (place == files.remembered.end()) return false;
  if (!SameDrives(place->second.drives, services.drives) ||
      files.placedBeside.count(place->second.dos) != 0) {
    files.remembered.erase(place);
    return false;
  }
  NormalizedPath normalized;
  normalized.dos = place->second.dos;
  const HostTarget target =
      LocateInDirectory(services, SplitDosPath(normalized.dos), place->second.hostDirectory);
  if (target.lookupError == 0 && !target.exists) {
    files.remembered.erase(place);
    return false;
  }
  // The number must be free.
  if (FindRecord(services, number) != nullptr) FatalError(kErrFileAlreadyOpen);
  OpenLocated(services, normalized, target, number, mode, OpenOption::None);
  return true;
}

void OpenNumberedFile(Services& services, const Text& path, int number, FileMode mode,
                      bool remember, OpenOption option) {
  // The number and the path.
  if (number < 1 || number > 255 || path.empty()) FatalError(kErrBadFileNumber);

  // Device names with a colon, or a file path.
  ErrorNumber deviceRefusal = DeviceNameRefusal(path);
  if (remember && deviceRefusal == 0 && OpenAtRememberedPlace(services, path, number, mode)) {
    return;
  }
  NormalizedPath normalized;
  if (deviceRefusal == 0) {
    normalized = NormalizePath(services, path);
    if (normalized.isPattern) FatalError(kErrBadFileName);
  }

  // The number must be free.
  if (FindRecord(services, number) != nullptr) FatalError(kErrFileAlreadyOpen);

  // No device name with a colon is supported.
  if (deviceRefusal != 0) FatalError(deviceRefusal);

  const HostTarget target = LocateFile(services, normalized);
  if (remember && target.lookupError == 0 && target.device == DeviceKind::None &&
      services.files.placedBeside.count(normalized.dos) == 0) {
    services.files.remembered[path] =
        RememberedPlace{services.drives, normalized.dos, target.directory};
  }
  OpenLocated(services, normalized, target, number, mode, option);
}

}  // namespace

void OpenFile(Services& services, const Text& path, int number, FileMode mode, OpenOption option) {
  const FileActivityScope activity(services, path, mode);
  OpenNumberedFile(services, path, number, mode, false, option);
}

void OpenRepeatedFile(Services& services, const Text& path, int number, FileMode mode) {
  const FileActivityScope activity(services, path, mode);
  OpenNumberedFile(services, path, number, mode, true, OpenOption::None);
}

namespace {

// The common cases of the per-line and per-record operations, done without
// the activity scope that every other case opens: the bytes are in the
// buffer already, so no host call is made and nothing can fail (each case
// below is exactly the one in which the full operation makes no host call
// and raises nothing). Each returns false, having changed nothing, when the
// full operation is needed.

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
bool ReadBufferedLine(Services& services, int number, Text* line) {
  OpenFileRecord* record = FindRecord(services, number);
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
bool BufferedDataAhead(Services& services, int number) {
  const OpenFileRecord* record = FindRecord(services, number);
  return record != nullptr && record->mode == FileMode::Input &&
         record->bufferIndex < record->bufferCount &&
         record->buffer[record->bufferIndex] != kEndOfData;
}

// A line that fits in what is left of a disk file's write buffer.
bool WriteBufferedLine(Services& services, int number, const Text& text) {
  if (number < 1 || number > 255) return false;
  OpenFileRecord* record = FindRecord(services, number);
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

// A record of `size` bytes wholly inside the block of a Binary file read
// ahead: where it lies in the block, the file's position moved past it.
const char* HeldRecord(Services& services, int number, std::int32_t position, std::size_t size) {
  if (position < 1 || size == 0 || size > kReadBufferSize / 4) return nullptr;
  OpenFileRecord* record = FindRecord(services, number);
  if (record == nullptr || record->mode != FileMode::Binary) return nullptr;
  const std::int64_t offset = static_cast<std::int64_t>(position) - 1;
  if (!BlockHolds(*record, offset, size)) return nullptr;
  record->bytePosition = offset + static_cast<std::int64_t>(size);
  record->moreData = true;
  return record->buffer.data() + (offset - record->blockOffset);
}

bool ReadHeldRecord(Services& services, int number, std::int32_t position, Text& text) {
  const char* const held = HeldRecord(services, number, position, text.size());
  if (held == nullptr) return false;
  std::memcpy(text.data(), held, text.size());
  return true;
}

}  // namespace

void ReadLine(Services& services, int number, Text& line) {
  // The common case straight into the caller's storage, which a pass that
  // reads line after line reuses instead of allocating a string per line.
  if (!ReadBufferedLine(services, number, &line)) line = ReadLine(services, number);
}

Text ReadLine(Services& services, int number) {
  Text buffered;
  if (ReadBufferedLine(services, number, &buffered)) return buffered;
  const FileActivityScope activity(services, FileVerb::Reading, number);
  OpenFileRecord& record = RecordOrFail(services, number);
  if (record.mode == FileMode::Binary) FatalError(kErrBadFileMode);
  if (record.mode != FileMode::Input) FatalError(kErrInputPastEnd);

  char first;
  if (!PeekByte(services, record, &first)) FatalError(kErrInputPastEnd);

  Text line;
  bool afterLineFeed = false;  // the last byte put in the line was a line feed
  for (;;) {
    if (!FillBuffer(services, record)) return line;
    const char* begin = record.buffer.data() + record.bufferIndex;
    const char* end = record.buffer.data() + record.bufferCount;
    const char* stop = FindLineStop(begin, end);
    if (stop > begin) {
      line.append(begin, static_cast<std::size_t>(stop - begin));
      record.bufferIndex += static_cast<std::size_t>(stop - begin);
      afterLineFeed = false;
      if (line.size() >= kMaxTextLength) FatalError(kErrIllegalCall);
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
        if (line.size() >= kMaxTextLength) FatalError(kErrIllegalCall);
        break;
      default: {  // carriage return
        ++record.bufferIndex;
        if (afterLineFeed) {
          line += kCarriageReturn;
          afterLineFeed = false;
          if (line.size() >= kMaxTextLength) FatalError(kErrIllegalCall);
          break;
        }
        char next;
        if (PeekByte(services, record, &next) && next == kLineFeed) ++record.bufferIndex;
        return line;
      }
    }
  }
}

bool PeekBufferedLine(Services& services, int number, std::string_view* line) {
  const OpenFileRecord* record = FindRecord(services, number);
  const char* const stop = BufferedLineEnd(record);
  if (stop == nullptr) return false;
  const char* const begin = record->buffer.data() + record->bufferIndex;
  *line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
  return true;
}

LinesAhead ReadLinesAhead(
    Services& services, int number, std::int64_t offset,
    const std::function<std::size_t(const std::vector<std::string_view>& lines)>& visit) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  LinesAhead ahead;
  ahead.end = offset;
  const OpenFileRecord* record = FindRecord(services, number);
  if (record == nullptr || record->mode != FileMode::Input || record->isDevice) {
    ahead.finished = true;
    return ahead;
  }
  std::vector<char> block(kBlock);
  std::vector<std::string_view> lines;
  // After each line handed out: where the next one starts, and the lines
  // counted up to there.
  std::vector<std::pair<std::size_t, std::uint64_t>> after;
  for (;;) {
    const std::int64_t n =
        services.host->ReadAt(record->handle, block.data(), block.size(), ahead.end);
    if (n <= 0) {
      ahead.finished = true;
      ahead.complete = n == 0;
      return ahead;
    }
    const char* const first = block.data();
    const char* const end = first + n;
    const bool last = static_cast<std::size_t>(n) < block.size();
    lines.clear();
    after.clear();
    std::uint64_t counted = 0;
    const char* start = first;  // of the line being looked at
    const char* p = first;
    bool plain = true;
    bool ended = false;  // a byte 26 or the file's end
    for (;;) {
      const char* stop = FindLineStop(p, end);
      if (stop == end) {
        if (last) {
          // The file's last line, with no carriage return after it.
          if (start < end) {
            ++counted;
            if (plain) lines.emplace_back(start, static_cast<std::size_t>(end - start));
            after.emplace_back(static_cast<std::size_t>(n), counted);
            start = end;
          }
          ended = true;
        }
        break;
      }
      if (*stop == kEndOfData) {
        ended = true;
        break;
      }
      if (*stop != kCarriageReturn) {  // 0 or a line feed
        plain = false;
        p = stop + 1;
        continue;
      }
      const char* next = stop + 1;
      if (next == end && !last) break;  // a line feed may follow in the next block
      if (next < end && *next == kLineFeed) ++next;
      ++counted;
      if (plain) {
        lines.emplace_back(start, static_cast<std::size_t>(stop - start));
        after.emplace_back(static_cast<std::size_t>(next - first), counted);
      }
      start = p = next;
      plain = true;
    }
    const std::size_t taken = visit(lines);
    if (taken < lines.size()) {
      if (taken > 0) {
        ahead.end += static_cast<std::int64_t>(after[taken - 1].first);
        ahead.lines += after[taken - 1].second;
      }
      return ahead;
    }
    ahead.end += start - first;
    ahead.lines += counted;
    if (ended || start == first) {  // the end, or a line longer than a block
      ahead.finished = true;
      ahead.complete = ended;
      return ahead;
    }
  }
}

int AtEnd(Services& services, int number) {
  if (BufferedDataAhead(services, number)) return 0;
  const FileActivityScope activity(services, FileVerb::Reading, number);
  OpenFileRecord& record = RecordOrFail(services, number);
  if (IsWriting(record.mode)) FatalError(kErrBadFileMode);
  if (!record.moreData && record.bufferIndex >= record.bufferCount) return -1;
  if (record.mode == FileMode::Binary) return record.moreData ? 0 : -1;
  char next;
  return PeekByte(services, record, &next) ? 0 : -1;
}

std::string_view ReadAtView(Services& services, int number, std::int32_t position, Text& text) {
  if (const char* held = HeldRecord(services, number, position, text.size())) {
    return {held, text.size()};
  }
  ReadAt(services, number, position, text);
  return text;
}

void ReadAt(Services& services, int number, std::int32_t position, Text& text) {
  if (ReadHeldRecord(services, number, position, text)) return;
  const FileActivityScope activity(services, FileVerb::Reading, number);
  if (position < 1) FatalError(kErrBadRecordNumber);
  OpenFileRecord& record = RecordOrFail(services, number);
  if (record.mode != FileMode::Binary) FatalError(kErrBadFileMode);
  if (text.empty()) return;

  const std::int64_t offset = static_cast<std::int64_t>(position) - 1;
  std::size_t got = 0;
  if (!ReadHeldBlock(services, record, offset, text, &got)) {
    const std::int64_t n =
        ReadFully(*services.host, record.handle, text.data(), text.size(), offset);
    if (n < 0) FatalError(PositionErrorNumber(record, n));
    got = static_cast<std::size_t>(n);
  }
  record.bytePosition = offset + static_cast<std::int64_t>(got);
  record.moreData = true;
  if (got < text.size()) {
    record.moreData = false;
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(got), text.end(), '\0');
  }
}

void WriteLine(Services& services, int number, const Text& text) {
  if (WriteBufferedLine(services, number, text)) return;
  const FileActivityScope activity(services, FileVerb::Writing, number);
  if (number < 1 || number > 255) FatalError(kErrBadFileNumber);
  OpenFileRecord& record = RecordOrFail(services, number);
  if (!IsWriting(record.mode)) FatalError(kErrBadFileMode);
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
      std::int64_t n = services.host->Write(record.handle, out.data() + done, out.size() - done);
      if (n < 0) FailWrite(record, TransferErrorNumber(record, n));
      if (n == 0) FailWrite(record, kErrDeviceIo);
      done += static_cast<std::size_t>(n);
    }
    return;
  }
  PutBytes(services, record, text.data(), text.size());
  PutBytes(services, record, "\r\n", 2);
}

void CloseFile(Services& services, int number) {
  const FileActivityScope activity(services, FileVerb::Closing, number);
  auto it = services.files.open.find(number);
  if (it == services.files.open.end()) return;
  OpenFileRecord& record = it->second;

  ErrorNumber failed = 0;
  if (IsWriting(record.mode) && !record.isDevice && !record.writeFailed) {
    failed = StoreBytes(services, record, record.buffer.data(), record.bufferCount);
  }
  int closed = services.host->Close(record.handle);
  if (failed == 0 && closed < 0) failed = TransferErrorNumber(record, closed);
  // The record goes even when the file could not be written, so that the
  // end of the run always gets through the table.
  services.files.open.erase(it);
  if (failed != 0) FatalError(failed);
}

void CloseAll(Services& services) {
  // A failing file is closed and out of the table before its failure is
  // raised; the files after it stay open, so that the end of the run, which
  // calls this again until the table is empty, reports every failure in turn.
  while (!services.files.open.empty()) {
    CloseFile(services, services.files.open.begin()->first);
  }
}

FileIdentity IdentityAsRead(Services& services, int number) {
  OpenFileRecord& record = RecordOrFail(services, number);
  FileInfo info;
  const int result = services.host->StatFd(record.handle, &info);
  if (result < 0) FatalError(TransferErrorNumber(record, result));
  FileIdentity identity;
  identity.device = info.device;
  identity.inode = info.inode;
  // Read to its end, the file was as long as what the host handed over;
  // reading that stopped at a byte 26 saw the file as it is now.
  identity.size = record.readToEnd ? record.bytesRead : info.size;
  return identity;
}

DataAfterEndMark FindDataAfterEndMark(Services& services, int number) {
  const FileActivityScope activity(services, FileVerb::Reading, number);
  const OpenFileRecord& record = RecordOrFail(services, number);
  DataAfterEndMark found;
  if (record.mode != FileMode::Input || record.endMark < 0) return found;
  FileInfo info;
  const int status = services.host->StatFd(record.handle, &info);
  if (status < 0) FatalError(TransferErrorNumber(record, status));
  // More bytes 26 after the first are the padding of a DOS end mark; any
  // other byte is text that a rewrite would lose.
  std::vector<char> block(kReadBufferSize);
  for (std::int64_t offset = record.endMark + 1; offset < info.size;) {
    const std::int64_t n =
        ReadFully(*services.host, record.handle, block.data(), block.size(), offset);
    if (n < 0) FatalError(TransferErrorNumber(record, n));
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

void HoldForUpdate(Services& services, const Text& path) {
  const FileActivityScope activity(services, FileVerb::Holding, path);
  const NormalizedPath normalized = NormalizePath(services, path);
  if (normalized.isPattern) FatalError(kErrBadFileName);
  // Held once for the whole run, however often it is asked for.
  for (const HeldFile& held : services.files.held) {
    if (held.path == normalized.dos) return;
  }
  const HostTarget target = LocateFile(services, normalized);
  if (target.lookupError < 0) {
    if (IsAbsence(ErrorOf(target.lookupError))) FatalError(kErrPathNotFound);
    FailWith(HostOperation::OpenForReading, ErrorOf(target.lookupError));
  }
  if (target.device != DeviceKind::None || !target.exists) FatalError(kErrFileNotFound);
  if (!target.info.isRegular) FatalError(kErrPathAccess);

  Host& host = *services.host;
  std::string final;
  const int resolved = host.FinalPath(target.path, &final);
  if (resolved < 0) FailWith(HostOperation::OpenForReading, ErrorOf(resolved));
  const int fd = host.Open(final, OpenMode::Reading());
  if (fd < 0) FailWith(HostOperation::OpenForReading, ErrorOf(fd));
  LockOrFail(services, fd, true);
  // A run that held the file until a moment ago may have put another file in
  // its place: then the lock is on the old one, and the new one is that
  // run's work.
  FileInfo locked;
  FileInfo named;
  int result = host.StatFd(fd, &locked);
  if (result == 0) result = host.Stat(final, &named);
  if (result < 0)
    CloseAndFail(services, fd, ErrorNumberFor(HostOperation::Status, ErrorOf(result)));
  if (locked.device != named.device || locked.inode != named.inode) {
    CloseAndFail(services, fd, kErrPermissionDenied);
  }
  services.files.held.push_back(HeldFile{normalized.dos, final, fd});
}

void HoldForUpdateIfPresent(Services& services, const Text& path) {
  if (path.empty()) return;
  NormalizedPath normalized;
  try {
    normalized = NormalizePath(services, path);
  } catch (const FatalErrorSignal&) {
    return;
  }
  if (normalized.isPattern) return;
  const HostTarget target = LocateFile(services, normalized);
  if (target.lookupError < 0 || target.device != DeviceKind::None || !target.exists ||
      !IsOrdinary(target.info)) {
    return;
  }
  HoldForUpdate(services, path);
}

void ReleaseHoldOn(Services& services, const std::string& hostPath) {
  // The same file may be spelt otherwise where host names are case-blind:
  // it is known by what the host says it is.
  Host& host = *services.host;
  FileInfo named;
  const bool known = host.Stat(hostPath, &named) == 0;
  std::vector<HeldFile>& held = services.files.held;
  for (auto it = held.begin(); it != held.end();) {
    FileInfo info;
    const bool same =
        it->hostPath == hostPath || (known && host.StatFd(it->handle, &info) == 0 &&
                                     info.device == named.device && info.inode == named.inode);
    if (same) {
      host.Close(it->handle);
      it = held.erase(it);
    } else {
      ++it;
    }
  }
}

void ReleaseHeldFiles(Services& services) {
  for (const HeldFile& held : services.files.held) services.host->Close(held.handle);
  services.files.held.clear();
}

void TakeRightsOfOwner(Services& services, int number) {
  Host& host = *services.host;
  if (host.EffectiveUser() != 0) return;
  OpenFileRecord& record = RecordOrFail(services, number);
  FileInfo info;
  int result = host.StatFd(record.handle, &info);
  if (result < 0) FatalError(TransferErrorNumber(record, result));
  if (info.owner == 0 && !record.isDevice) {
    // The directory that holds the name: whoever may put a file there
    // steers the run as much as the file's owner.
    result = host.Stat(HostDirectoryOf(record.hostPath), &info);
    if (result < 0) FailWith(HostOperation::Status, ErrorOf(result));
  }
  if (info.owner == 0) return;
  result = host.BecomeUser(info.owner, info.group);
  if (result < 0) FailWith(HostOperation::ChangeUser, ErrorOf(result));
}

}  // namespace tlv
