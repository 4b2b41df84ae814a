// The real host on Windows: the Win32 file calls, with DOS-like file sharing.
// Host paths are the program's bytes (code page 437, "/" or "\" between the
// names, "C:/BBS/USER.BBS"); windows_names turns them into Windows' names and
// back, windows_errors Windows' error codes into the seam's.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/real_host.h"
#include "host/windows_errors.h"
#include "host/windows_names.h"
#include "lib/code_page_437.h"

namespace tlv {

namespace {

int LastFailure() { return Failed(HostErrorFromWindows(::GetLastError())); }

// The console as a file: its output or its input buffer.
bool IsConsoleName(const std::string& path) {
  return path.size() == 3 && (path[0] == 'C' || path[0] == 'c') &&
         (path[1] == 'O' || path[1] == 'o') && (path[2] == 'N' || path[2] == 'n');
}

// A byte far beyond the end of any real file: locking it shuts no reader or
// writer out of the file's contents, as Windows' locks otherwise would, yet
// two programs that lock it see each other.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEU;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFU;

// Renames that replace the target even while it is open (by programs that
// share it for deletion), where the system can (Windows 10 and later).
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
constexpr int kFileRenameInfoEx = 22;  // FILE_INFO_BY_HANDLE_CLASS

// The same for removing a name (FILE_DISPOSITION_INFO_EX).
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr int kFileDispositionInfoEx = 21;

// Why a file could not be opened: a directory where the rights seem to be
// missing is a directory.
int OpenFailure(const std::wstring& name, DWORD error) {
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return Failed(HostError::IsDirectory);
    }
  }
  return Failed(HostErrorFromWindows(error));
}

// A failed call of Windows 10 and later: NotSupported where the system does
// not know it.
int NewerCallFailure(DWORD error) {
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION ||
      error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED) {
    return Failed(HostError::NotSupported);
  }
  return Failed(HostErrorFromWindows(error));
}

// The name under which the access entries of a file are carried over.
const char* const kAccessEntries = "DACL";

// The SDDL text of a DACL ("D:P(A;;FA;;;SY)(A;ID;FR;;;BU)") without the
// entries it inherited (flag ID); the rest (protection flags, own entries)
// as it is.
std::string OwnAccessEntries(const std::string& sddl) {
  std::string own;
  for (std::size_t at = 0; at < sddl.size();) {
    if (sddl[at] != '(') {
      own += sddl[at++];
      continue;
    }
    const std::size_t end = sddl.find(')', at);
    const std::string entry = sddl.substr(at, end == std::string::npos ? end : end - at + 1);
    // The flags are the second field: "(A;OICIID;...)".
    const std::size_t first = entry.find(';');
    const std::size_t second = first == std::string::npos ? first : entry.find(';', first + 1);
    const std::string flags =
        second == std::string::npos ? std::string() : entry.substr(first + 1, second - first - 1);
    bool inherited = false;
    for (std::size_t f = 0; f + 1 < flags.size(); f += 2) {
      if (flags.compare(f, 2, "ID") == 0) inherited = true;
    }
    if (!inherited) own += entry;
    at = end == std::string::npos ? sddl.size() : end + 1;
  }
  return own;
}

class WindowsHost : public Host {
 public:
  explicit WindowsHost(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

  ~WindowsHost() override {
    for (HANDLE handle : handles_) {
      if (handle != nullptr) ::CloseHandle(handle);
    }
  }

  WindowsHost(const WindowsHost&) = delete;
  WindowsHost& operator=(const WindowsHost&) = delete;

  int Open(const std::string& path, const OpenMode& mode) override {
    DWORD access = 0;
    switch (mode.access) {
      case OpenMode::Access::Read:
        access = GENERIC_READ;
        break;
      case OpenMode::Access::Write:
        access = GENERIC_WRITE;
        break;
      case OpenMode::Access::ReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    }
    if (mode.append) {
      // Every write at the true end, in one step: append data, never write
      // data.
      access &= ~static_cast<DWORD>(GENERIC_WRITE);
      access |= FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    }
    DWORD disposition = OPEN_EXISTING;
    if (mode.creation == OpenMode::Creation::IfMissing) disposition = OPEN_ALWAYS;
    if (mode.creation == OpenMode::Creation::New) disposition = CREATE_NEW;
    std::wstring name = WideFromHostBytes(path);
    if (IsConsoleName(path)) {
      name = mode.access == OpenMode::Access::Read ? L"CONIN$" : L"CONOUT$";
      access = mode.access == OpenMode::Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    }
    // The program shuts nobody out: the BBS may go on reading and appending
    // while a run reads. A program that holds a file in a way that shuts
    // others out makes this open fail with a sharing violation.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = ::CreateFileW(name.c_str(), access, share, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return OpenFailure(name, ::GetLastError());
    }
    return Keep(handle);
  }

  int Close(int fd) override {
    HANDLE handle = Take(fd);
    if (handle == nullptr) return Failed(HostError::BadHandle);
    return ::CloseHandle(handle) ? 0 : LastFailure();
  }

  std::int64_t Read(int fd, void* buffer, std::size_t size) override {
    HANDLE handle = HandleOf(fd);
    if (handle == nullptr) return Failed(HostError::BadHandle);
    DWORD done = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    if (!::ReadFile(handle, buffer, wanted, &done, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
      return Failed(HostErrorFromWindows(error));
    }
    return static_cast<std::int64_t>(done);
  }

  std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    HANDLE handle = HandleOf(fd);
    if (handle == nullptr) return Failed(HostError::BadHandle);
    // A read at a position moves the file's position on Windows; it is put
    // back, as a positioned read leaves it.
    LARGE_INTEGER zero{};
    LARGE_INTEGER here{};
    if (!::SetFilePointerEx(handle, zero, &here, FILE_CURRENT)) return LastFailure();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD done = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    std::int64_t result = 0;
    if (::ReadFile(handle, buffer, wanted, &done, &at)) {
      result = static_cast<std::int64_t>(done);
    } else if (::GetLastError() != ERROR_HANDLE_EOF) {
      result = LastFailure();
    }
    ::SetFilePointerEx(handle, here, nullptr, FILE_BEGIN);
    return result;
  }

  std::int64_t Write(int fd, const void* data, std::size_t size) override {
    HANDLE handle = HandleOf(fd);
    if (handle == nullptr) return Failed(HostError::BadHandle);
    DWORD done = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    if (!::WriteFile(handle, data, wanted, &done, nullptr)) return LastFailure();
    return static_cast<std::int64_t>(done);
  }

  std::int64_t Seek(int fd, std::int64_t offset) override {
    HANDLE handle = HandleOf(fd);
    if (handle == nullptr) return Failed(HostError::BadHandle);
    if (offset < 0) return Failed(HostError::Invalid);
    if (::GetFileType(handle) != FILE_TYPE_DISK) return Failed(HostError::NotSeekable);
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    LARGE_INTEGER now{};
    if (!::SetFilePointerEx(handle, to, &now, FILE_BEGIN)) return LastFailure();
    return static_cast<std::int64_t>(now.QuadPart);
  }

  int Truncate(int fd, std::int64_t length) override {
    HANDLE handle = HandleOf(fd);
    if (handle == nullptr) return Failed(HostError::BadHandle);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
      return LastFailure();
    }
    return 0;
  }

  int Sync(int fd) override {
    HANDLE handle = HandleOf(fd);
    if (handle == nullptr) return Failed(HostError::BadHandle);
    if (::GetFileType(handle) != FILE_TYPE_DISK) return Failed(HostError::Invalid);
    if (::FlushFileBuffers(handle)) return 0;
    if (::GetLastError() != ERROR_ACCESS_DENIED) return LastFailure();
    // Windows flushes only through a handle that may write: a file opened
    // for reading is flushed through a second handle.
    HANDLE writable = ::ReOpenFile(handle, GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (writable == INVALID_HANDLE_VALUE) return LastFailure();
    const int result = ::FlushFileBuffers(writable) ? 0 : LastFailure();
    ::CloseHandle(writable);
    return result;
  }

  int StatFd(int fd, FileInfo* info) override {
    HANDLE handle = HandleOf(fd);
    if (handle == nullptr) return Failed(HostError::BadHandle);
    return StatHandle(handle, info);
  }

  int Stat(const std::string& path, FileInfo* info) override {
    const std::wstring name = WideFromHostBytes(path);
    HANDLE handle = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastFailure();
    const int result = StatHandle(handle, info);
    ::CloseHandle(handle);
    return result;
  }

  int FinalPath(const std::string& path, std::string* final) override {
    const std::wstring name = WideFromHostBytes(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      *final = path;
      return 0;
    }
    // A symbolic link: the file it finally names, as the system resolves it.
    HANDLE handle = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        *final = path;  // a link to nothing: the not-found stop follows
        return 0;
      }
      return Failed(HostErrorFromWindows(error));
    }
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
      const DWORD size = ::GetFinalPathNameByHandleW(
          handle, target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
      if (size == 0) {
        const int failure = LastFailure();
        ::CloseHandle(handle);
        return failure;
      }
      if (size < target.size()) {
        target.resize(size);
        break;
      }
      target.resize(size + 1);
    }
    ::CloseHandle(handle);
    // "\\?\C:\BBS\X" names C:\BBS\X; "\\?\UNC\server\share" \\server\share.
    if (target.rfind(L"\\\\?\\UNC\\", 0) == 0) {
      target = L"\\\\" + target.substr(8);
    } else if (target.rfind(L"\\\\?\\", 0) == 0) {
      target = target.substr(4);
    }
    *final = HostBytesFromWide(target);
    return 0;
  }

  // Windows files have no owner and group of this kind to carry over: a new
  // file gets the rights its directory gives.
  int SetOwner(int fd, std::int64_t, std::int64_t) override {
    return HandleOf(fd) == nullptr ? Failed(HostError::BadHandle) : 0;
  }

  // Of the permission bits, Windows keeps one thing: whether the file is
  // read-only (no write bit at all).
  int SetPermissions(int fd, int permissions) override {
    HANDLE handle = HandleOf(fd);
    if (handle == nullptr) return Failed(HostError::BadHandle);
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
      return LastFailure();
    }
    DWORD attributes = basic.FileAttributes;
    if ((permissions & 0222) == 0) {
      attributes |= FILE_ATTRIBUTE_READONLY;
    } else {
      attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    }
    if (attributes == basic.FileAttributes) return 0;
    basic.FileAttributes = attributes;
    // Zero times leave the file's times as they are.
    basic.CreationTime.QuadPart = 0;
    basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    if (!::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) {
      return LastFailure();
    }
    return 0;
  }

  // The one attribute a Windows file carries over: the access entries of
  // its security descriptor (what ReplaceFileW keeps), as SDDL text. A file
  // whose entries all come from its directory has none of its own to carry.
  int ListAttributes(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    std::string entries;
    const int got = GetAttribute(path, kAccessEntries, &entries);
    if (got < 0) return got;
    if (entries.find("(") != std::string::npos || entries.find("P") != std::string::npos) {
      names->push_back(kAccessEntries);
    }
    return 0;
  }

  int GetAttribute(const std::string& path, const std::string& name, std::string* value) override {
    if (name != kAccessEntries) return Failed(HostError::NotSupported);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = WideFromHostBytes(path);
    const DWORD error =
        ::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return Failed(HostErrorFromWindows(error));
    LPWSTR text = nullptr;
    const bool converted =
        ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) != 0;
    const int result = converted ? 0 : LastFailure();
    if (converted) {
      // Entries inherited from the directory are the new file's own anyway.
      *value = OwnAccessEntries(HostBytesFromWide(std::wstring(text)));
      ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return result;
  }

  int SetAttribute(int fd, const std::string& name, const std::string& value) override {
    HANDLE handle = HandleOf(fd);
    if (handle == nullptr) return Failed(HostError::BadHandle);
    if (name != kAccessEntries) return Failed(HostError::NotSupported);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring text = WideFromHostBytes(value);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
      return LastFailure();
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL entries = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    int result = 0;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &entries, &defaulted) ||
        !::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
      result = LastFailure();
    }
    // The access entries are changed through a handle that may change them.
    HANDLE writable = INVALID_HANDLE_VALUE;
    if (result == 0) {
      writable = ::ReOpenFile(handle, WRITE_DAC | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
      if (writable == INVALID_HANDLE_VALUE) result = LastFailure();
    }
    if (result == 0) {
      const SECURITY_INFORMATION which =
          DACL_SECURITY_INFORMATION |
          ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                              : UNPROTECTED_DACL_SECURITY_INFORMATION);
      const DWORD error = ::SetSecurityInfo(writable, SE_FILE_OBJECT, which, nullptr, nullptr,
                                            present ? entries : nullptr, nullptr);
      if (error != ERROR_SUCCESS) result = Failed(HostErrorFromWindows(error));
      ::CloseHandle(writable);
    }
    ::LocalFree(descriptor);
    return result;
  }

  int Lock(int fd, bool exclusive) override {
    HANDLE handle = HandleOf(fd);
    if (handle == nullptr) return Failed(HostError::BadHandle);
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (::LockFileEx(handle, flags, 0, 1, 0, &at)) return 0;
    return LastFailure();
  }

  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    std::wstring directory = WideFromHostBytes(path);
    const DWORD attributes = ::GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      return Failed(error == ERROR_PATH_NOT_FOUND ? HostError::NotFound
                                                  : HostErrorFromWindows(error));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Failed(HostError::PathNotFound);
    if (directory.empty() || (directory.back() != L'\\' && directory.back() != L':')) {
      directory += L'\\';
    }
    directory += L'*';
    WIN32_FIND_DATAW entry{};
    HANDLE find = ::FindFirstFileExW(directory.c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // The root of an empty drive has not even "." and "..".
      return error == ERROR_FILE_NOT_FOUND ? 0 : Failed(HostErrorFromWindows(error));
    }
    int result = 0;
    for (;;) {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") names->push_back(HostBytesFromWide(name));
      if (!::FindNextFileW(find, &entry)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_NO_MORE_FILES) result = Failed(HostErrorFromWindows(error));
        break;
      }
    }
    ::FindClose(find);
    if (result != 0) {
      names->clear();
      return result;
    }
    std::sort(names->begin(), names->end());
    return 0;
  }

  // The name goes at once, even while the file is open (by the run's own
  // hold, through another of its names): where the system cannot remove an
  // open file's name at once, the file is first moved aside under a hidden
  // name and removed there.
  int Unlink(const std::string& path) override {
    const std::wstring name = WideFromHostBytes(path);
    if (deleteAtOnce_) {
      const int now = DeleteAtOnce(name);
      if (now != Failed(HostError::NotSupported)) return now;
      deleteAtOnce_ = false;  // the system has no such delete: not asked again
    }
    // Nobody has the file open: the name goes as soon as it is deleted.
    HANDLE only = ::CreateFileW(name.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (only != INVALID_HANDLE_VALUE) {
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = TRUE;
      const BOOL done =
          ::SetFileInformationByHandle(only, FileDispositionInfo, &disposition, sizeof disposition);
      const DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
      ::CloseHandle(only);
      return done ? 0 : Failed(HostErrorFromWindows(error));
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION) return OpenFailure(name, error);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastFailure();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Failed(HostError::IsDirectory);
    if (attributes & FILE_ATTRIBUTE_READONLY) return Failed(HostError::AccessDenied);
    const std::wstring aside = AsideName(name);
    if (::MoveFileExW(name.c_str(), aside.c_str(), 0)) {
      if (::DeleteFileW(aside.c_str())) return 0;
      const int failure = LastFailure();
      ::MoveFileExW(aside.c_str(), name.c_str(), 0);
      return failure;
    }
    if (::DeleteFileW(name.c_str())) return 0;
    return LastFailure();
  }

  // Takes the name `to` in one step, replacing a file of that name, as a
  // POSIX rename does: readers see the old file or the new one, never none.
  int Rename(const std::string& from, const std::string& to) override {
    const std::wstring source = WideFromHostBytes(from);
    const std::wstring target = WideFromHostBytes(to);
    if (renameReplacing_) {
      const int replaced = RenameReplacingOpenFile(source, target);
      if (ErrorOf(replaced) == HostError::AccessDenied && IsHeldByOthers(target)) {
        return Failed(HostError::InUse);
      }
      if (replaced != Failed(HostError::NotSupported)) return replaced;
      renameReplacing_ = false;  // the system has no such rename: not asked again
    }
    if (::MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED && IsHeldByOthers(target)) return Failed(HostError::InUse);
    return Failed(HostErrorFromWindows(error));
  }

  int Link(const std::string& from, const std::string& to) override {
    const std::wstring source = WideFromHostBytes(from);
    const std::wstring target = WideFromHostBytes(to);
    if (::CreateHardLinkW(target.c_str(), source.c_str(), nullptr)) return 0;
    return LastFailure();
  }

  // A directory's entries reach the disk with the renames (they are written
  // through) and the file system's journal; there is nothing to flush.
  int SyncDirectory(const std::string& path) override {
    const DWORD attributes = ::GetFileAttributesW(WideFromHostBytes(path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? LastFailure() : 0;
  }

  int WorkingDirectory(std::string* path) override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD size = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
      if (size == 0) return LastFailure();
      if (size < buffer.size()) {
        buffer.resize(size);
        break;
      }
      buffer.resize(size + 1);
    }
    *path = HostBytesFromWide(buffer);
    return 0;
  }

  // No superuser whose rights a run would give up.
  std::uint32_t EffectiveUser() override { return kUser; }
  int BecomeUser(std::uint32_t, std::uint32_t) override { return Failed(HostError::NotSupported); }

  LocalTime Now() override {
    SYSTEMTIME parts{};
    ::GetLocalTime(&parts);
    LocalTime now;
    now.year = parts.wYear;
    now.month = parts.wMonth;
    now.day = parts.wDay;
    now.hour = parts.wHour;
    now.minute = parts.wMinute;
    now.second = parts.wSecond;
    now.hundredths = parts.wMilliseconds / 10;
    return now;
  }

  HostLayout Layout() override {
    return HostLayout{"NUL", "CON", static_cast<std::uint32_t>(::GetLogicalDrives()), false};
  }

  std::vector<std::string> Environment() override {
    std::vector<std::string> entries;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return entries;
    for (const wchar_t* entry = block; *entry != L'\0';) {
      const std::size_t size = std::wstring::traits_type::length(entry);
      entries.push_back(TextBytesFromWide(entry, size));
      entry += size + 1;
    }
    ::FreeEnvironmentStringsW(block);
    return entries;
  }

  std::vector<std::string> Arguments() override { return arguments_; }

 private:
  // The owner and group every file reports, and the user the process acts
  // as: one ordinary user.
  static constexpr std::uint32_t kUser = 1;

  int StatHandle(HANDLE handle, FileInfo* info) {
    *info = FileInfo{};
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_CHAR) {
      info->isCharDevice = true;
      info->isWritable = true;
      info->permissions = 0666;
      info->owner = info->group = kUser;
      return 0;
    }
    if (type != FILE_TYPE_DISK) {
      info->owner = info->group = kUser;
      return 0;
    }
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data)) return LastFailure();
    info->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->isRegular = !info->isDirectory;
    info->isWritable = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    info->permissions = (info->isWritable ? 0666 : 0444) | (info->isDirectory ? 0111 : 0);
    info->owner = info->group = kUser;
    info->size = static_cast<std::int64_t>(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 |
                                           data.nFileSizeLow);
    info->device = data.dwVolumeSerialNumber;
    info->inode = static_cast<std::uint64_t>(data.nFileIndexHigh) << 32 | data.nFileIndexLow;
    return 0;
  }

  // Removes the name with the semantics of Windows 10 and later, where the
  // name goes at once whoever holds the file; NotSupported elsewhere.
  static int DeleteAtOnce(const std::wstring& name) {
    HANDLE handle = ::CreateFileW(name.c_str(), DELETE | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return OpenFailure(name, ::GetLastError());
    }
    DWORD flags = kDispositionDelete | kDispositionPosixSemantics;
    const BOOL done = ::SetFileInformationByHandle(
        handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileDispositionInfoEx), &flags,
        sizeof flags);
    const DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(handle);
    return done ? 0 : NewerCallFailure(error);
  }

  // A hidden name beside `name` that no other file has.
  std::wstring AsideName(const std::wstring& name) {
    const std::size_t slash = name.find_last_of(L"\\/");
    const std::wstring directory = slash == std::wstring::npos ? L"" : name.substr(0, slash + 1);
    return directory + L".tlvmnt-deleted-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++asideCount_);
  }

  // Whether some program holds the file open: Windows refuses to replace
  // such a file as if the rights were missing.
  static bool IsHeldByOthers(const std::wstring& name) {
    HANDLE handle = ::CreateFileW(name.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
      return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
  }

  // The rename of Windows 10 and later that replaces a target which others
  // hold open (for deletion too): NotSupported where the system has none.
  static int RenameReplacingOpenFile(const std::wstring& source, const std::wstring& target) {
    HANDLE handle = ::CreateFileW(source.c_str(), DELETE | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastFailure();
    // FILE_RENAME_INFO, whose first member holds the flags here.
    const std::size_t nameOffset = offsetof(FILE_RENAME_INFO, FileName);
    std::vector<unsigned char> buffer(nameOffset + (target.size() + 1) * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + nameOffset, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
    const BOOL done = ::SetFileInformationByHandle(
        handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx), buffer.data(),
        static_cast<DWORD>(buffer.size()));
    const DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(handle);
    return done ? 0 : NewerCallFailure(error);
  }

  int Keep(HANDLE handle) {
    for (std::size_t i = 0; i < handles_.size(); ++i) {
      if (handles_[i] == nullptr) {
        handles_[i] = handle;
        return static_cast<int>(i) + kFirstNumber;
      }
    }
    handles_.push_back(handle);
    return static_cast<int>(handles_.size() - 1) + kFirstNumber;
  }

  HANDLE HandleOf(int fd) const {
    const std::int64_t index = static_cast<std::int64_t>(fd) - kFirstNumber;
    if (index < 0 || index >= static_cast<std::int64_t>(handles_.size())) return nullptr;
    return handles_[static_cast<std::size_t>(index)];
  }

  HANDLE Take(int fd) {
    HANDLE handle = HandleOf(fd);
    if (handle != nullptr) handles_[static_cast<std::size_t>(fd - kFirstNumber)] = nullptr;
    return handle;
  }

  // The numbers of open files start above those of the standard streams.
  static constexpr int kFirstNumber = 3;

  std::vector<std::string> arguments_;
  std::vector<HANDLE> handles_;
  unsigned asideCount_ = 0;
  // Whether the system may have the delete and the rename of Windows 10 and
  // later; false once it said it has not.
  bool deleteAtOnce_ = true;
  bool renameReplacing_ = true;
};

}  // namespace

void UseBinaryStandardStreams() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::vector<std::string> ProgramArguments(int, char**) {
  // The command line as UTF-16, so that no name is lost to the ANSI code page.
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (list == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(TextBytesFromWide(list[i], std::wstring::traits_type::length(list[i])));
  }
  ::LocalFree(list);
  return arguments;
}

std::unique_ptr<Host> MakeRealHost(std::vector<std::string> arguments) {
  return std::make_unique<WindowsHost>(std::move(arguments));
}

Host& RealHost() {
  static WindowsHost host({});
  return host;
}

}  // namespace tlv
