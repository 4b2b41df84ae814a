// Opening files by number: the file table, the host's open with the access
// the mode asks for, devices, appends that start at a DOS end mark, and the
// places remembered for files opened again and again.
#include "dos/file_access.h"

#include <algorithm>
#include <string>

#include "dos/dos_context.h"
#include "dos/file_activity.h"
#include "dos/file_records.h"
#include "dos/host_errors.h"
#include "dos/lookup.h"
#include "dos/paths.h"
#include "host/host_file.h"
#include "runtime/failure.h"

namespace tlv {

namespace {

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

// Opens an existing host file, or creates it, with the access the mode asks
// for. Returns the descriptor; raises the mode's error numbers.
HostFile OpenHostFile(DosContext& dos, const HostTarget& target, FileMode mode, OpenOption option) {
  Host& host = *dos.host;
  auto failed = [&](int fd) { FailWith(dos, OpeningIn(mode), ErrorOf(fd)); };
  // Refused for reading and writing: one of these.
  auto refused = [](int fd) {
    const HostError error = ErrorOf(fd);
    return error == HostError::AccessDenied || error == HostError::NotPermitted ||
           error == HostError::ReadOnlyMedium || error == HostError::InUse;
  };

  if (option == OpenOption::NewFile && target.exists) Fail(dos, kErrFileExists);
  if (option == OpenOption::ReadOnly && !target.exists) {
    Fail(dos, kErrFileNotFound, HostError::NotFound);
  }
  if (target.exists) {
    // Only regular files are opened through host names.
    if (!target.info.isRegular) Fail(dos, kErrPathAccess);
    if (option == OpenOption::ReadOnly) {
      const int fd = host.Open(target.path, OpenMode::Reading());
      if (fd < 0) failed(fd);
      return HostFile(host, fd);
    }
    switch (mode) {
      case FileMode::Input: {
        int fd = host.Open(target.path, OpenMode::Reading());
        if (fd < 0) failed(fd);
        return HostFile(host, fd);
      }
      case FileMode::Output: {
        // Read-only is checked here: the host lets root write anyway.
        if (!target.info.isWritable) Fail(dos, kErrPathAccess);
        HostFile file(host, host.Open(target.path, OpenMode::Writing()));
        if (file.fd() < 0) failed(file.fd());
        LockOrFail(dos, file.fd(), true);
        return file;
      }
      case FileMode::Append: {
        if (!target.info.isWritable) Fail(dos, kErrPathAccess);
        // Every write goes to the true end of the file, wherever other
        // programs have brought it meanwhile.
        OpenMode appending = OpenMode::Updating();
        appending.append = true;
        int fd = host.Open(target.path, appending);
        if (fd < 0) failed(fd);
        return HostFile(host, fd);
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
        return HostFile(host, fd);
      }
    }
  }

  if (mode == FileMode::Input) Fail(dos, kErrFileNotFound, HostError::NotFound);
  OpenMode creating = mode == FileMode::Output ? OpenMode::Writing() : OpenMode::Updating();
  // A new file is made where no name is, never through a link at the name.
  creating.creation =
      option == OpenOption::NewFile ? OpenMode::Creation::New : OpenMode::Creation::IfMissing;
  creating.append = mode == FileMode::Append;
  // A new Output file is the work file of an update: it is readable by its
  // owner alone until the update gives it the permissions of the file it
  // replaces.
  creating.ownerOnly = mode == FileMode::Output;
  HostFile file(host, host.Open(target.path, creating));
  if (file.fd() < 0) failed(file.fd());
  if (mode == FileMode::Output) LockOrFail(dos, file.fd(), true);
  return file;
}

HostFile OpenDevice(DosContext& dos, const HostTarget& target, FileMode mode) {
  if (target.device == DeviceKind::Absent) Fail(dos, kErrDeviceNotReady);
  OpenMode opening = OpenMode::Reading();
  if (mode == FileMode::Output || mode == FileMode::Append) opening = OpenMode::Writing();
  if (mode == FileMode::Binary) opening = OpenMode::Updating();
  opening.device = true;
  const int fd = dos.host->Open(target.path, opening);
  if (fd < 0) FailWith(dos, HostOperation::OpenDevice, ErrorOf(fd));
  return HostFile(*dos.host, fd);
}

// Append: writing starts at the first byte 26 among the last 128 bytes,
// which the new text overwrites, or at the end. Only a DOS end mark and its
// padding are overwritten: a byte 26 with anything but bytes 26 after it (a
// line another program appended after the mark) is left, and the text goes
// at the end. The file is open for appending, so the end is the true end at
// the moment of the write; only for a byte 26 is it opened again to write at
// that place (for reading too, so that a write cut short can be taken back).
void PositionForAppend(DosContext& dos, OpenFileRecord& record, HostFile& file, std::int64_t size,
                       const std::string& hostPath) {
  Host& host = *dos.host;
  std::int64_t position = size;
  if (size > 0) {
    std::int64_t start = std::max<std::int64_t>(0, size - 128);
    char tail[128];
    const std::int64_t got =
        ReadFully(host, record.handle, tail, static_cast<std::size_t>(size - start), start);
    if (got < 0) Fail(dos, TransferErrorNumber(record, got), ErrorOf(got));
    const char* const tailEnd = tail + got;
    const char* const mark = std::find(static_cast<const char*>(tail), tailEnd, kEndOfData);
    if (mark != tailEnd &&
        std::all_of(mark, tailEnd, [](char byte) { return byte == kEndOfData; })) {
      position = start + (mark - tail);
    }
  }
  if (position == size) return;
  HostFile updating(host, host.Open(hostPath, OpenMode::Updating()));
  if (updating.fd() < 0) {
    Fail(dos, ErrorNumberFor(HostOperation::OpenForUpdate, ErrorOf(updating.fd())));
  }
  file = std::move(updating);  // the file opened for appending closes here
  record.handle = file.fd();
  std::int64_t moved = host.Seek(record.handle, position);
  if (moved < 0) Fail(dos, TransferErrorNumber(record, moved), ErrorOf(moved));
}

}  // namespace

int FreeFileNumber(DosContext& dos) {
  int number = 1;
  while (dos.files.open.count(number) != 0) ++number;
  return number;
}

namespace {

// The rest of an open, once the path is found at `target`: the same file
// open under another number, the host's open, the record and its buffer.
// With `opened`, the host file is open already and `openedInfo` is its
// status.
void OpenLocated(DosContext& dos, const NormalizedPath& normalized, const HostTarget& target,
                 int number, FileMode mode, OpenOption option, HostFile* opened = nullptr,
                 const FileInfo* openedInfo = nullptr) {
  // The same file open under another number: only both for reading.
  const std::string hostPath =
      target.lookupError < 0 || target.device != DeviceKind::None ? std::string() : target.path;
  for (const auto& [otherNumber, other] : dos.files.open) {
    if (SameFile(other.path, other.hostPath, normalized.dos, hostPath) &&
        !(IsReading(other.mode) && IsReading(mode))) {
      Fail(dos, kErrFileAlreadyOpen);
    }
  }

  // Open it on the host.
  if (target.lookupError < 0) {
    int error = target.lookupError;
    if (IsAbsence(ErrorOf(error))) Fail(dos, kErrPathNotFound, ErrorOf(error));
    FailWith(dos, OpeningIn(mode), ErrorOf(error));
  }
  const bool isDeviceName = target.device != DeviceKind::None;
  HostFile file = opened != nullptr ? std::move(*opened)
                  : isDeviceName    ? OpenDevice(dos, target, mode)
                                    : OpenHostFile(dos, target, mode, option);

  FileInfo info;
  if (openedInfo != nullptr) {
    info = *openedInfo;
  } else {
    const int statResult = dos.host->StatFd(file.fd(), &info);
    if (statResult < 0) FailWith(dos, HostOperation::Status, ErrorOf(statResult));
  }
  if (!isDeviceName && !info.isRegular) Fail(dos, kErrPathAccess);

  // The record.
  OpenFileRecord record;
  record.number = number;
  record.mode = mode;
  record.handle = file.fd();
  record.isDevice = isDeviceName || info.isCharDevice;
  record.lengthAtOpen = record.isDevice ? 0 : info.size;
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
    PositionForAppend(dos, record, file, info.size, target.path);
  }
  dos.files.open.emplace(number, std::move(record));
  file.Release();  // the table's record owns it now
}

// The ordinary file the lookup found under the DOS name's own spelling (the
// first it tries); empty for any other outcome.
std::string FileUnderOwnName(const HostTarget& target, const Text& dosPath) {
  if (!target.exists || !IsOrdinary(target.info)) return std::string();
  if (target.path != HostJoin(target.directory, SplitDosPath(dosPath).name)) return std::string();
  return target.path;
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
bool OpenAtRememberedPlace(DosContext& dos, const Text& path, int number, FileMode mode) {
  FileTable& files = dos.files;
  const auto place = files.remembered.find(path);
  if (place == files.remembered.end()) return false;
  if (!SameDrives(place->second.drives, dos.drives) ||
      files.placedBeside.count(place->second.dos) != 0) {
    files.remembered.erase(place);
    return false;
  }
  NormalizedPath normalized;
  normalized.dos = place->second.dos;
  if (mode == FileMode::Append && !place->second.hostFile.empty() &&
      FindRecord(dos, number) == nullptr) {
    // The file where the lookup found it first: opened for appending, as the
    // lookup and the open after it would, with one host call less. When it
    // is not there or is not what it was (gone, a directory now, read-only),
    // or cannot be opened, the usual way finds out what to do and says so.
    Host& host = *dos.host;
    OpenMode appending = OpenMode::Updating();
    appending.append = true;
    HostFile file(host, host.Open(place->second.hostFile, appending));
    FileInfo info;
    if (file.fd() >= 0 && host.StatFd(file.fd(), &info) >= 0 && info.isRegular && info.isWritable) {
      HostTarget target;
      target.directory = place->second.hostDirectory;
      target.path = place->second.hostFile;
      target.exists = true;
      target.info = info;
      OpenLocated(dos, normalized, target, number, mode, OpenOption::None, &file, &info);
      return true;
    }
  }
  const HostTarget target =
      LocateInDirectory(dos, SplitDosPath(normalized.dos), place->second.hostDirectory);
  place->second.hostFile = FileUnderOwnName(target, normalized.dos);
  if (target.lookupError == 0 && !target.exists) {
    files.remembered.erase(place);
    return false;
  }
  // The number must be free.
  if (FindRecord(dos, number) != nullptr) Fail(dos, kErrFileAlreadyOpen);
  OpenLocated(dos, normalized, target, number, mode, OpenOption::None);
  return true;
}

void OpenNumberedFile(DosContext& dos, const Text& path, int number, FileMode mode, bool remember,
                      OpenOption option) {
  // The number and the path.
  if (number < 1 || number > 255 || path.empty()) Fail(dos, kErrBadFileNumber);

  // Device names with a colon, or a file path.
  ErrorNumber deviceRefusal = DeviceNameRefusal(path);
  if (remember && deviceRefusal == 0 && OpenAtRememberedPlace(dos, path, number, mode)) {
    return;
  }
  NormalizedPath normalized;
  if (deviceRefusal == 0) {
    normalized = NormalizePath(dos, path);
    if (normalized.isPattern) Fail(dos, kErrBadFileName);
  }

  // The number must be free.
  if (FindRecord(dos, number) != nullptr) Fail(dos, kErrFileAlreadyOpen);

  // No device name with a colon is supported.
  if (deviceRefusal != 0) Fail(dos, deviceRefusal);

  const HostTarget target = LocateFile(dos, normalized);
  if (remember && target.lookupError == 0 && target.device == DeviceKind::None &&
      dos.files.placedBeside.count(normalized.dos) == 0) {
    dos.files.remembered[path] = RememberedPlace{dos.drives, normalized.dos, target.directory,
                                                 FileUnderOwnName(target, normalized.dos)};
  }
  OpenLocated(dos, normalized, target, number, mode, option);
}

}  // namespace

void OpenFile(DosContext& dos, const Text& path, int number, FileMode mode, OpenOption option) {
  const FileOperation activity(dos, path, mode);
  OpenNumberedFile(dos, path, number, mode, false, option);
}

void OpenRepeatedFile(DosContext& dos, const Text& path, int number, FileMode mode) {
  const FileOperation activity(dos, path, mode);
  OpenNumberedFile(dos, path, number, mode, true, OpenOption::None);
}

std::int64_t LengthAtOpen(DosContext& dos, int number) {
  const OpenFileRecord* record = FindRecord(dos, number);
  return record == nullptr ? 0 : record->lengthAtOpen;
}

}  // namespace tlv
