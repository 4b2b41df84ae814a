// The one narrow seam between the program and the host: files and
// directories, the clock, the environment and the command line.
//
// The seam speaks the program's terms, not one system's: files are opened
// with an OpenMode, and every file call returns a value >= 0 on success or
// the negative of a HostError on failure (see Failed and ErrorOf), so a test
// host can make any call fail in any way, or stop the process at a chosen
// call, and a host for another system plugs in here. Nothing outside this
// seam calls the operating system's file functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tlv {

// Why a host call failed. Each host says which of these its own failures
// are; the DOS file layer turns them into the program's error numbers in one
// table (dos/host_errors.h).
enum class HostError : int {
  None = 0,
  NotFound,        // no file of that name
  PathNotFound,    // a directory of the path is missing, or is a file
  LinkLoop,        // symbolic links that never end
  AccessDenied,    // the rights do not allow it
  NotPermitted,    // not allowed for this user at all (changing an owner, a hard link)
  IsDirectory,     // a directory where a file was meant
  ReadOnlyMedium,  // the file system or disk is read-only
  InUse,           // another program holds the file (a lock, a busy file)
  DiskFull,        // no space left, a quota or the largest file size reached
  TooManyFiles,    // no descriptor left
  CrossDevice,     // a rename or link between two file systems
  Exists,          // the name is taken
  NotEmpty,        // a directory in the way that holds files
  DeviceFailure,   // an input/output error of the device
  NoDevice,        // no such device (not ready)
  NoMedium,        // no disk in the drive
  NameTooLong,     // a name or path longer than the host takes
  NotSupported,    // the file system cannot do it (locks, hard links)
  TooManyLinks,    // a file with the most hard links it can have
  NotSeekable,     // a position on something that has none
  Invalid,         // an argument the host refuses
  BadHandle,       // not an open file
  Other,           // anything else
};

// A failed call's result, and the error of a result (None when it is >= 0).
constexpr int Failed(HostError error) { return -static_cast<int>(error); }
constexpr HostError ErrorOf(std::int64_t result) {
  return result >= 0 ? HostError::None : static_cast<HostError>(-result);
}

// The host's reason in a few words ("Permission denied"), for messages.
const char* HostErrorText(HostError error);

// How a file is opened.
struct OpenMode {
  enum class Access { Read, Write, ReadWrite };
  enum class Creation {
    Existing,   // the file must be there
    IfMissing,  // created when it is not there
    New,        // created; a file of that name is an Exists failure
  };
  Access access = Access::Read;
  Creation creation = Creation::Existing;
  // Every write goes to the true end of the file, wherever other programs
  // have brought it.
  bool append = false;
  // A created file can be read and written by its owner alone (else by
  // everyone the host's defaults allow).
  bool ownerOnly = false;
  // A character device (a terminal): opening may wait, and never makes it
  // the process's controlling terminal. Other files never make a run wait.
  bool device = false;

  static OpenMode Reading() { return {}; }
  static OpenMode Writing() { return {Access::Write, Creation::Existing, false, false, false}; }
  static OpenMode Updating() {
    return {Access::ReadWrite, Creation::Existing, false, false, false};
  }
};

// What the host says about a path or an open file.
struct FileInfo {
  bool isRegular = false;
  bool isDirectory = false;
  bool isCharDevice = false;
  bool isWritable = false;  // any write permission bit set (mode & 0222)
  int permissions = 0;      // the mode's permission bits (mode & 07777)
  std::uint32_t owner = 0;  // st_uid
  std::uint32_t group = 0;  // st_gid
  std::int64_t size = 0;
  std::uint64_t device = 0;  // st_dev
  std::uint64_t inode = 0;   // st_ino
};

// The local date and time; `hundredths` is the fraction of the current second.
struct LocalTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// What the host's paths look like where the program needs to know.
struct HostLayout {
  // The host paths of the null device and of the console (the process's
  // terminal).
  std::string nullDevice;
  std::string console;
  // The drive letters the system itself has, one bit each (bit 0: A:), where
  // the host's paths begin with them ("C:/BBS"); 0 where paths begin at one
  // root ("/srv/bbs").
  std::uint32_t systemDrives = 0;
  // Whether a rename may take the name of a file that is open (POSIX); where
  // it may not (Windows), the program closes its own hold on a file before
  // it puts another in its place.
  bool replacesOpenFiles = true;
};

class Host {
 public:
  virtual ~Host() = default;

  // Files. Results >= 0 or Failed(error).
  virtual int Open(const std::string& path, const OpenMode& mode) = 0;
  virtual int Close(int fd) = 0;
  virtual std::int64_t Read(int fd, void* buffer, std::size_t size) = 0;
  virtual std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) = 0;
  virtual std::int64_t Write(int fd, const void* data, std::size_t size) = 0;
  // Moves to `offset` from the start of the file; the new offset.
  virtual std::int64_t Seek(int fd, std::int64_t offset) = 0;
  virtual int Truncate(int fd, std::int64_t length) = 0;
  virtual int Sync(int fd) = 0;
  virtual int StatFd(int fd, FileInfo* info) = 0;
  // Follows symbolic links.
  virtual int Stat(const std::string& path, FileInfo* info) = 0;
  // The file that a chain of symbolic links in the last component of `path`
  // finally names (relative link texts taken from the link's directory);
  // `path` itself when it is no link. The target need not exist.
  virtual int FinalPath(const std::string& path, std::string* final) = 0;
  // Owner and group of an open file (fchown); kKeep leaves one as it is.
  static constexpr std::int64_t kKeep = -1;
  virtual int SetOwner(int fd, std::int64_t owner, std::int64_t group) = 0;
  // The permission bits of an open file (fchmod).
  virtual int SetPermissions(int fd, int permissions) = 0;
  // Who may do what with a file beyond its owner, group and permission bits,
  // as named attributes with byte values: on POSIX its extended attributes,
  // the access control list among them ("system.posix_acl_access"); on
  // Windows the explicit access entries of its security descriptor. The
  // names of a file's attributes (`path` is not followed when it is a
  // symbolic link; NotSupported where the file system has none), the value
  // of one, and setting one on an open file.
  virtual int ListAttributes(const std::string& path, std::vector<std::string>* names) = 0;
  virtual int GetAttribute(const std::string& path, const std::string& name,
                           std::string* value) = 0;
  virtual int SetAttribute(int fd, const std::string& name, const std::string& value) = 0;
  // An advisory lock on an open file, shared or exclusive, never waiting:
  // InUse when another open file holds a lock in the way, NotSupported where
  // the file system has no locks. It goes when the file is closed or the
  // process ends.
  virtual int Lock(int fd, bool exclusive) = 0;
  // The names in a directory, without "." and "..", in byte order.
  virtual int ListDirectory(const std::string& path, std::vector<std::string>* names) = 0;
  virtual int Unlink(const std::string& path) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Link(const std::string& from, const std::string& to) = 0;
  // Flushes a directory's entries to disk (nothing to do where the file
  // system cannot).
  virtual int SyncDirectory(const std::string& path) = 0;
  virtual int WorkingDirectory(std::string* path) = 0;

  // The user the process acts as (0: the superuser), and giving up the
  // superuser's rights for good: from then on the process acts as user
  // `owner` with group `group` and the other groups the system knows for
  // that user. Results 0 or Failed(error).
  virtual std::uint32_t EffectiveUser() = 0;
  virtual int BecomeUser(std::uint32_t owner, std::uint32_t group) = 0;

  // The clock, the shape of the host's paths, the environment ("NAME=value"
  // in stored order) and the program's arguments (without the program name
  // and the program's own options: what the host was made with). These
  // cannot fail.
  virtual LocalTime Now() = 0;
  virtual HostLayout Layout() = 0;
  virtual std::vector<std::string> Environment() = 0;
  virtual std::vector<std::string> Arguments() = 0;
};

}  // namespace tlv
