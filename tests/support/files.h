// Temporary directories on the real file system and small helpers for the
// files in them. Header-only: the fuzz targets use it without the library.
#pragma once

#ifdef _WIN32
#include <process.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tlv::test {

// A directory in memory when the system has one (/dev/shm): runs that flush
// files to disk many times stay fast there. Else "": the temporary directory.
inline std::string MemoryBackedBase() {
#ifdef _WIN32
  return "";
#else
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "";
#endif
}

// A fresh directory under the system's temporary directory (or `base`),
// removed with everything in it when the object goes: read-only files and
// directories too, for a test that is not run by the superuser.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "") {
    std::string root = base;
    if (root.empty()) {
      // With "/" between the names on every system, as the program's host
      // paths have them.
      root = std::filesystem::temp_directory_path().generic_string();
      while (root.size() > 1 && root.back() == '/') root.pop_back();
    }
#ifdef _WIN32
    for (unsigned attempt = 0;; ++attempt) {
      const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
      std::string candidate = root + "/tlvmnt-" + std::to_string(::_getpid()) + "-" +
                              std::to_string((tick + attempt) % 1000000007);
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate;
        break;
      }
      if (error || attempt > 1000) {
        std::perror(("cannot make a temporary directory in " + root).c_str());
        std::abort();
      }
    }
#else
    std::string pattern = root + "/tlvmnt-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror(("cannot make a temporary directory in " + root).c_str());
      std::abort();
    }
    path_ = pattern;
#endif
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_symlink(ec)) continue;
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The host path of `relative` inside the directory; the directory itself
  // for "".
  std::string At(const std::string& relative) const {
    return relative.empty() ? path_ : path_ + "/" + relative;
  }
  std::string operator/(const std::string& relative) const { return At(relative); }

  void MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(At(relative));
  }
  // Writes a file (its directories made as needed) with permissions `perms`.
  void Write(const std::string& relative, const std::string& bytes,
             std::filesystem::perms perms = std::filesystem::perms(0644)) const;
  void WriteReadOnly(const std::string& relative, const std::string& bytes) const {
    Write(relative, bytes, std::filesystem::perms(0444));
  }
  // The file's bytes; "" when it cannot be read.
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // The names in a directory, in byte order.
  std::vector<std::string> Names(const std::string& relative = "") const;

 private:
  std::string path_;
};

// Writes `bytes` to a new or emptied file, making its directories as needed.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The file's bytes, or nothing when it is not a regular file.
inline std::optional<std::string> ReadFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's bytes, or "<missing>", for comparisons in test expectations.
inline std::string ReadBytes(const std::string& path) {
  return ReadFile(path).value_or("<missing>");
}

// Whether anything (a dangling symbolic link too) has the name.
inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

inline void MakeReadOnly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::permissions(path, std::filesystem::perms(0444), ignored);
}

// Modification time in nanoseconds (as fine as the system keeps it); -1 when
// there is no such file.
inline long long ModificationTime(const std::string& path) {
#ifdef _WIN32
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return -1;
  return static_cast<long long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
#else
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
#endif
}

// The names in a directory, sorted; none when it cannot be read.
inline std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// How many file descriptors this process has open.
inline int CountOpenDescriptors() {
#ifdef _WIN32
  return -1;  // not counted there
#else
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory stream itself
#endif
}

inline void TempDir::Write(const std::string& relative, const std::string& bytes,
                           std::filesystem::perms perms) const {
  WriteFile(At(relative), bytes);
  std::filesystem::permissions(At(relative), perms);
}

inline std::string TempDir::Read(const std::string& relative) const {
  return ReadFile(At(relative)).value_or("");
}

inline bool TempDir::Exists(const std::string& relative) const {
  return test::Exists(At(relative));
}

inline std::vector<std::string> TempDir::Names(const std::string& relative) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(At(relative))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tlv::test
