// The real host: POSIX calls, each retried when a signal interrupts it.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "host/real_host.h"

// The process environment as the C library keeps it, a null-terminated array of "NAME=value"
// strings, which Environment() copies.
extern char** environ;

namespace tlv {

namespace {

// Runs `call` until it is not interrupted by a signal; Failed(error) on
// failure.
template <typename Call>
auto Retry(Call call) -> decltype(call()) {
  // Serves int and int64 calls alike: the failure value is cast back to the call's own type. errno
  // is read right after the failed call, before anything else can change it.
  for (;;) {
    auto result = call();
    if (result >= 0) return result;
    if (errno != EINTR) {
      return static_cast<decltype(result)>(Failed(HostErrorFromErrno(errno)));
    }
  }
}

// O_CLOEXEC keeps descriptors from passing to programs started later. IfMissing adds O_CREAT, and
// New adds O_CREAT|O_EXCL, so an existing name fails with EEXIST, which becomes Exists.
int OpenFlags(const OpenMode& mode) {
  int flags = O_CLOEXEC;
  switch (mode.access) {
    case OpenMode::Access::Read:
      flags |= O_RDONLY;
      break;
    case OpenMode::Access::Write:
      flags |= O_WRONLY;
      break;
    case OpenMode::Access::ReadWrite:
      flags |= O_RDWR;
      break;
  }
  if (mode.creation == OpenMode::Creation::IfMissing) flags |= O_CREAT;
  if (mode.creation == OpenMode::Creation::New) flags |= O_CREAT | O_EXCL;
  if (mode.append) flags |= O_APPEND;
  // A fifo found by name must not hang the run; a terminal may wait.
  flags |= mode.device ? O_NOCTTY : O_NONBLOCK;
  return flags;
}

// isWritable is true when any owner, group or other write bit is set, so a 0444 file reads as not
// writable whoever asks.
void FillInfo(const struct stat& st, FileInfo* info) {
  info->isRegular = S_ISREG(st.st_mode);
  info->isDirectory = S_ISDIR(st.st_mode);
  info->isCharDevice = S_ISCHR(st.st_mode);
  info->isWritable = (st.st_mode & 0222) != 0;
  info->permissions = static_cast<int>(st.st_mode & 07777);
  info->owner = static_cast<std::uint32_t>(st.st_uid);
  info->group = static_cast<std::uint32_t>(st.st_gid);
  info->size = static_cast<std::int64_t>(st.st_size);
  info->device = static_cast<std::uint64_t>(st.st_dev);
  info->inode = static_cast<std::uint64_t>(st.st_ino);
}

class PosixHost : public Host {
 public:
  explicit PosixHost(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

  // The permissions count only when the file is created, and the umask still clears bits from
  // them: ownerOnly asks for 0600, otherwise 0666.
  int Open(const std::string& path, const OpenMode& mode) override {
    const mode_t permissions = mode.ownerOnly ? 0600 : 0666;
    return Retry([&] { return ::open(path.c_str(), OpenFlags(mode), permissions); });
  }

  int Close(int fd) override {
    // close() must not be retried: the descriptor is gone even when it
    // reports EINTR.
    if (::close(fd) == 0) return 0;
    return errno == EINTR ? 0 : Failed(HostErrorFromErrno(errno));
  }

  std::int64_t Read(int fd, void* buffer, std::size_t size) override {
    return Retry([&] { return static_cast<std::int64_t>(::read(fd, buffer, size)); });
  }

  // pread leaves the descriptor's position where it was, so ReadAt can be mixed with Read and
  // Seek.
  std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    return Retry([&] {
      return static_cast<std::int64_t>(::pread(fd, buffer, size, static_cast<off_t>(offset)));
    });
  }

  std::int64_t Write(int fd, const void* data, std::size_t size) override {
    return Retry([&] { return static_cast<std::int64_t>(::write(fd, data, size)); });
  }

  std::int64_t Seek(int fd, std::int64_t offset) override {
    return Retry([&] {
      return static_cast<std::int64_t>(::lseek(fd, static_cast<off_t>(offset), SEEK_SET));
    });
  }

  int Truncate(int fd, std::int64_t length) override {
    return Retry([&] { return ::ftruncate(fd, static_cast<off_t>(length)); });
  }

  int Sync(int fd) override {
    return Retry([&] { return ::fsync(fd); });
  }

  int StatFd(int fd, FileInfo* info) override {
    struct stat st {};
    int result = Retry([&] { return ::fstat(fd, &st); });
    if (result == 0) FillInfo(st, info);
    return result;
  }

  int Stat(const std::string& path, FileInfo* info) override {
    struct stat st {};
    int result = Retry([&] { return ::stat(path.c_str(), &st); });
    if (result == 0) FillInfo(st, info);
    return result;
  }

  // Walks the chain one link at a time with lstat and readlink. A NotFound on any hop ends the
  // walk with the current name, so a link whose target is missing still yields that target.
  int FinalPath(const std::string& path, std::string* final) override {
    // As the kernel does, a chain longer than 40 links is a loop.
    constexpr int kMaxLinks = 40;
    std::string current = path;
    // At most 41 lstat calls: if every one finds a link, the loop ends in LinkLoop.
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
      struct stat st {};
      int result = Retry([&] { return ::lstat(current.c_str(), &st); });
      if (ErrorOf(result) == HostError::NotFound || (result == 0 && !S_ISLNK(st.st_mode))) {
        *final = current;
        return 0;
      }
      if (result < 0) return result;
      // lstat gives a link's size as the length of its text. The buffer is one byte larger (256
      // when the size is 0), so a full buffer can be told from a complete read.
      std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
      ssize_t length = 0;
      for (;;) {
        length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) {
          if (errno == EINTR) continue;
          return Failed(HostErrorFromErrno(errno));
        }
        // readlink adds no terminator and truncates without failing. A result that fills the
        // buffer may be cut short, so the buffer doubles and the read runs again.
        if (static_cast<std::size_t>(length) < target.size()) break;
        target.resize(target.size() * 2);
      }
      std::string text(target.data(), static_cast<std::size_t>(length));
      if (text.empty()) return Failed(HostError::NotFound);
      // A relative text is taken from the link's directory: "/srv/bbs/L" holding "data/F" becomes
      // "/srv/bbs/data/F". A name with no slash keeps the text as it is.
      if (text[0] != '/') {
        const std::size_t slash = current.find_last_of('/');
        text = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + text;
      }
      current = std::move(text);
    }
    return Failed(HostError::LinkLoop);
  }

  int SetOwner(int fd, std::int64_t owner, std::int64_t group) override {
    return Retry([&] {
      return ::fchown(fd, owner == kKeep ? static_cast<uid_t>(-1) : static_cast<uid_t>(owner),
                      group == kKeep ? static_cast<gid_t>(-1) : static_cast<gid_t>(group));
    });
  }

  int SetPermissions(int fd, int permissions) override {
    return Retry([&] { return ::fchmod(fd, static_cast<mode_t>(permissions)); });
  }

  // Asks for the size, then fills a buffer of that size. llistxattr reports on a link itself, not
  // its target, and a size of 0 means no attributes.
  int ListAttributes(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    std::vector<char> list;
    for (;;) {
      const ssize_t size = Retry([&] { return ::llistxattr(path.c_str(), nullptr, 0); });
      if (size < 0) return static_cast<int>(size);
      list.resize(static_cast<std::size_t>(size));
      if (size == 0) return 0;
      // A buffer made too small by a change in between fails with ERANGE, which maps to Other.
      // errno still holds ERANGE after Retry, which is how the check below tells it from other
      // failures.
      const ssize_t got =
          Retry([&] { return ::llistxattr(path.c_str(), list.data(), list.size()); });
      // Attributes added in between: asked again.
      if (ErrorOf(got) == HostError::Other && errno == ERANGE) continue;
      if (got < 0) return static_cast<int>(got);
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    // The list is NUL-terminated names back to back, and `at` steps past each terminator. Empty
    // pieces are skipped.
    for (std::size_t at = 0; at < list.size();) {
      const std::string name(list.data() + at);
      at += name.size() + 1;
      if (!name.empty()) names->push_back(name);
    }
    return 0;
  }

  // Works in the same size-then-read steps as ListAttributes. The value is bytes that may hold
  // NULs, so its length comes from the call's result, not from a terminator.
  int GetAttribute(const std::string& path, const std::string& name, std::string* value) override {
    for (;;) {
      const ssize_t size =
          Retry([&] { return ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0); });
      if (size < 0) return static_cast<int>(size);
      value->assign(static_cast<std::size_t>(size), '\0');
      if (size == 0) return 0;
      const ssize_t got = Retry(
          [&] { return ::lgetxattr(path.c_str(), name.c_str(), value->data(), value->size()); });
      // A value that grew in between: asked again.
      if (ErrorOf(got) == HostError::Other && errno == ERANGE) continue;
      if (got < 0) return static_cast<int>(got);
      value->resize(static_cast<std::size_t>(got));
      return 0;
    }
  }

  int SetAttribute(int fd, const std::string& name, const std::string& value) override {
    return Retry([&] { return ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0); });
  }

  // With LOCK_NB, a lock held elsewhere fails at once with EWOULDBLOCK, which becomes InUse.
  int Lock(int fd, bool exclusive) override {
    return Retry([&] { return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); });
  }

  // opendir returns a pointer, not a number Retry can test, so EINTR is retried here by hand.
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    DIR* dir = nullptr;
    for (;;) {
      dir = ::opendir(path.c_str());
      if (dir != nullptr) break;
      if (errno != EINTR) return Failed(HostErrorFromErrno(errno));
    }
    int result = 0;
    for (;;) {
      // readdir returns null both at the end and on failure. errno is cleared first, so a nonzero
      // errno afterwards means failure.
      errno = 0;
      struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) result = Failed(HostErrorFromErrno(errno));
        break;
      }
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      names->push_back(std::move(name));
    }
    ::closedir(dir);
    // On failure the partial list is dropped, so callers see every name or none.
    if (result != 0) {
      names->clear();
      return result;
    }
    // std::string compares as unsigned bytes: byte order.
    std::sort(names->begin(), names->end());
    return 0;
  }

  int Unlink(const std::string& path) override {
    return Retry([&] { return ::unlink(path.c_str()); });
  }

  int Rename(const std::string& from, const std::string& to) override {
    return Retry([&] { return ::rename(from.c_str(), to.c_str()); });
  }

  int Link(const std::string& from, const std::string& to) override {
    return Retry([&] { return ::link(from.c_str(), to.c_str()); });
  }

  // Opens the directory only to fsync it. O_DIRECTORY makes a path that is not a directory fail as
  // PathNotFound, and the descriptor is closed whatever fsync returned.
  int SyncDirectory(const std::string& path) override {
    int fd = Retry([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return fd;
    int result = Retry([&] { return ::fsync(fd); });
    // Some file systems cannot flush a directory; that is no failure.
    if (ErrorOf(result) == HostError::Invalid || ErrorOf(result) == HostError::NotSupported) {
      result = 0;
    }
    Close(fd);
    return result;
  }

  // getcwd fails with ERANGE while the buffer is too small, and the buffer doubles from 256 bytes
  // until the path fits.
  int WorkingDirectory(std::string* path) override {
    std::vector<char> buffer(256);
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        *path = buffer.data();
        return 0;
      }
      if (errno != ERANGE) return Failed(HostErrorFromErrno(errno));
      buffer.resize(buffer.size() * 2);
    }
  }

  std::uint32_t EffectiveUser() override { return static_cast<std::uint32_t>(::geteuid()); }

  // Order matters: setgroups and setgid need the superuser's rights, so they run before setuid
  // gives them up. For a user the system does not know, the group list is `group` alone.
  int BecomeUser(std::uint32_t owner, std::uint32_t group) override {
    // The user's other groups, where the system knows the user.
    std::vector<gid_t> groups = {static_cast<gid_t>(group)};
    std::vector<char> scratch(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(owner), &entry, scratch.data(), scratch.size(), &found) ==
            0 &&
        found != nullptr) {
      int count = 64;
      std::vector<gid_t> list(static_cast<std::size_t>(count));
      // getgrouplist returns -1 when the list is too small and sets count to the number it needs.
      // The list grows to that plus one, and count is reset to the list's size before asking
      // again.
      while (::getgrouplist(found->pw_name, static_cast<gid_t>(group), list.data(), &count) < 0) {
        list.resize(static_cast<std::size_t>(count) + 1);
        count = static_cast<int>(list.size());
      }
      list.resize(static_cast<std::size_t>(count));
      groups = list;
    }
    if (::setgroups(groups.size(), groups.data()) < 0) return Failed(HostErrorFromErrno(errno));
    if (::setgid(static_cast<gid_t>(group)) < 0) return Failed(HostErrorFromErrno(errno));
    if (::setuid(static_cast<uid_t>(owner)) < 0) return Failed(HostErrorFromErrno(errno));
    // The superuser's rights must be gone for good.
    if ((owner != 0 && ::setuid(0) == 0) || ::geteuid() != static_cast<uid_t>(owner)) {
      return Failed(HostError::NotPermitted);
    }
    return 0;
  }

  // localtime_r splits the seconds in the local zone. The microseconds give hundredths: 987654
  // becomes 98.
  LocalTime Now() override {
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    time_t seconds = tv.tv_sec;
    struct tm parts {};
    ::localtime_r(&seconds, &parts);
    LocalTime now;
    now.year = parts.tm_year + 1900;
    now.month = parts.tm_mon + 1;
    now.day = parts.tm_mday;
    now.hour = parts.tm_hour;
    now.minute = parts.tm_min;
    now.second = parts.tm_sec;
    now.hundredths = static_cast<int>(tv.tv_usec / 10000);
    return now;
  }

  // Paths start at one root, so no drive bits are set, and a rename may replace an open file.
  HostLayout Layout() override { return HostLayout{"/dev/null", "/dev/tty", 0, true}; }

  std::vector<std::string> Environment() override {
    std::vector<std::string> entries;
    // environ itself may be null, and then the list is empty.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      entries.emplace_back(*entry);
    }
    return entries;
  }

  std::vector<std::string> Arguments() override { return arguments_; }

 private:
  std::vector<std::string> arguments_;
};

}  // namespace

// Nothing to do here: POSIX streams make no text/binary distinction.
void UseBinaryStandardStreams() {}

// Drops argv[0], the program name, when there is one. With argc 0 the list is empty.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::unique_ptr<Host> MakeRealHost(std::vector<std::string> arguments) {
  return std::make_unique<PosixHost>(std::move(arguments));
}

// A function-local static, built once on the first call with no arguments and shared by every
// caller.
Host& RealHost() {
  static PosixHost host({});
  return host;
}

}  // namespace tlv
