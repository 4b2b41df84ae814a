// Helpers for running the program against real files in a temporary
// directory: the directory itself, a host that maps drive C: there and keeps
// the environment, arguments and clock of the run fixed, file helpers, and a
// count of the process's open file descriptors.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"

namespace tlv::sandbox {

// A directory in memory when the system has one (/dev/shm): runs that flush
// files to disk many times stay fast there. Else the temporary directory.
inline std::string MemoryBackedBase() {
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "";
}

// A fresh directory under the system's temporary directory (or `base`),
// removed with its contents when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "") {
    std::string root = base;
    if (root.empty()) root = std::filesystem::temp_directory_path().string();
    std::string pattern = root + "/tlvmnt-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // Read-only files and directories are removed too (we may not be root).
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes, or nothing when it does not exist.
inline std::optional<std::string> ReadFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Names in a directory, sorted.
inline std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Open file descriptors of this process.
inline int CountOpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory stream itself
}

// Forwards every call to another host; derived hosts override what they
// want to watch or answer themselves.
class ForwardingHost : public Host {
 public:
  explicit ForwardingHost(Host& inner) : inner_(inner) {}

  int Open(const std::string& path, const OpenMode& mode) override {
    return inner_.Open(path, mode);
  }
  int Close(int fd) override { return inner_.Close(fd); }
  std::int64_t Read(int fd, void* buffer, std::size_t size) override {
    return inner_.Read(fd, buffer, size);
  }
  std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    return inner_.ReadAt(fd, buffer, size, offset);
  }
  std::int64_t Write(int fd, const void* data, std::size_t size) override {
    return inner_.Write(fd, data, size);
  }
  std::int64_t Seek(int fd, std::int64_t offset) override { return inner_.Seek(fd, offset); }
  int Truncate(int fd, std::int64_t length) override { return inner_.Truncate(fd, length); }
  int Sync(int fd) override { return inner_.Sync(fd); }
  int StatFd(int fd, FileInfo* info) override { return inner_.StatFd(fd, info); }
  int Stat(const std::string& path, FileInfo* info) override { return inner_.Stat(path, info); }
  int LinkStat(const std::string& path, FileInfo* info) override {
    return inner_.LinkStat(path, info);
  }
  int FinalPath(const std::string& path, std::string* final) override {
    return inner_.FinalPath(path, final);
  }
  int SetOwner(int fd, std::int64_t owner, std::int64_t group) override {
    return inner_.SetOwner(fd, owner, group);
  }
  int SetPermissions(int fd, int permissions) override {
    return inner_.SetPermissions(fd, permissions);
  }
  int Lock(int fd, bool exclusive) override { return inner_.Lock(fd, exclusive); }
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    return inner_.ListDirectory(path, names);
  }
  int Unlink(const std::string& path) override { return inner_.Unlink(path); }
  int Rename(const std::string& from, const std::string& to) override {
    return inner_.Rename(from, to);
  }
  int Link(const std::string& from, const std::string& to) override {
    return inner_.Link(from, to);
  }
  int SyncDirectory(const std::string& path) override { return inner_.SyncDirectory(path); }
  int WorkingDirectory(std::string* path) override { return inner_.WorkingDirectory(path); }
  std::uint32_t EffectiveUser() override { return inner_.EffectiveUser(); }
  int BecomeUser(std::uint32_t owner, std::uint32_t group) override {
    return inner_.BecomeUser(owner, group);
  }
  LocalTime Now() override { return inner_.Now(); }
  std::vector<std::string> Environment() override { return inner_.Environment(); }
  std::vector<std::string> Arguments() override { return inner_.Arguments(); }

 protected:
  Host& inner_;
};

// Answers the environment, the arguments and the clock itself, so a run sees
// only what the caller sets; the file calls go to the inner host.
class SandboxHost : public ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;

  std::vector<std::string> environment;
  std::vector<std::string> arguments;
  LocalTime now{1994, 3, 7, 9, 5, 3, 0};

  // Maps drive C: to `dir` (and nothing else).
  void MapDriveC(const std::string& dir) { environment.push_back("TLVMNT_DRIVE_C=" + dir); }

  LocalTime Now() override { return now; }
  std::vector<std::string> Environment() override { return environment; }
  std::vector<std::string> Arguments() override { return arguments; }
};

}  // namespace tlv::sandbox
