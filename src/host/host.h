// The one narrow seam between the program and the host: files and
// directories, the clock, the environment and the command line.
//
// Every file call returns a value >= 0 on success or -errno on failure, so a
// test host can make any call fail with any errno, or stop the process at a
// chosen call. Nothing outside this seam calls the operating system's file
// functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tlv {

// What the host says about a path or an open file.
struct FileInfo {
  bool isRegular = false;
  bool isDirectory = false;
  bool isCharDevice = false;
  bool isWritable = false;      // any write permission bit set (mode & 0222)
  bool isSymbolicLink = false;  // only from LinkStat
  int permissions = 0;          // the mode's permission bits (mode & 07777)
  std::uint32_t owner = 0;      // st_uid
  std::uint32_t group = 0;      // st_gid
  std::uint64_t links = 1;      // st_nlink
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

class Host {
 public:
  virtual ~Host() = default;

  // Files. `flags` and `mode` as for POSIX open(2). Results >= 0 or -errno.
  virtual int Open(const std::string& path, int flags, int mode) = 0;
  virtual int Close(int fd) = 0;
  virtual std::int64_t Read(int fd, void* buffer, std::size_t size) = 0;
  virtual std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) = 0;
  virtual std::int64_t Write(int fd, const void* data, std::size_t size) = 0;
  virtual std::int64_t Seek(int fd, std::int64_t offset, int whence) = 0;
  virtual int Truncate(int fd, std::int64_t length) = 0;
  virtual int Sync(int fd) = 0;
  virtual int StatFd(int fd, FileInfo* info) = 0;
  // Follows symbolic links.
  virtual int Stat(const std::string& path, FileInfo* info) = 0;
  // Does not follow a symbolic link in the last component.
  virtual int LinkStat(const std::string& path, FileInfo* info) = 0;
  // The file that a chain of symbolic links in the last component of `path`
  // finally names (relative link texts taken from the link's directory);
  // `path` itself when it is no link. The target need not exist.
  virtual int FinalPath(const std::string& path, std::string* final) = 0;
  // Owner and group of an open file (fchown); kKeep leaves one as it is.
  static constexpr std::int64_t kKeep = -1;
  virtual int SetOwner(int fd, std::int64_t owner, std::int64_t group) = 0;
  // The permission bits of an open file (fchmod).
  virtual int SetPermissions(int fd, int permissions) = 0;
  // An advisory lock on an open file, shared or exclusive, never waiting:
  // -EWOULDBLOCK when another open file holds a lock in the way. It goes
  // when the file is closed or the process ends.
  virtual int Lock(int fd, bool exclusive) = 0;
  // The names in a directory, without "." and "..", in byte order.
  virtual int ListDirectory(const std::string& path, std::vector<std::string>* names) = 0;
  virtual int Unlink(const std::string& path) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Link(const std::string& from, const std::string& to) = 0;
  // Flushes a directory's entries to disk.
  virtual int SyncDirectory(const std::string& path) = 0;
  virtual int WorkingDirectory(std::string* path) = 0;

  // The user the process acts as (0: the superuser), and giving up the
  // superuser's rights for good: from then on the process acts as user
  // `owner` with group `group` and the other groups the system knows for
  // that user. Results 0 or -errno.
  virtual std::uint32_t EffectiveUser() = 0;
  virtual int BecomeUser(std::uint32_t owner, std::uint32_t group) = 0;

  // The clock, the environment ("NAME=value" in stored order) and the
  // program's arguments (without the program name). These cannot fail.
  virtual LocalTime Now() = 0;
  virtual std::vector<std::string> Environment() = 0;
  virtual std::vector<std::string> Arguments() = 0;
};

}  // namespace tlv
