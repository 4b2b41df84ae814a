// A host for the configuration and log tests: files go to the real host, in a
// temporary directory that is mapped as drive C:, while the clock, the
// environment and the arguments are fixed by the test. Individual file calls
// can be made to fail.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "host/host.h"
#include "host/posix_host.h"
#include "host/terminal.h"
#include "runtime/failure.h"
#include "runtime/services.h"

namespace tlv::configlog_testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tlvmnt-cl-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void MakeReadOnly(const std::filesystem::path& path) { ::chmod(path.c_str(), 0444); }

class FixedHost : public Host {
 public:
  explicit FixedHost(const std::filesystem::path& driveC) {
    environment.push_back("TLVMNT_DRIVE_C=" + driveC.string());
    workingDirectory = driveC.string();
  }

  // What the test controls.
  LocalTime now;
  std::deque<LocalTime> readings;  // taken one per clock reading before `now`
  int clockReadings = 0;
  std::vector<std::string> environment;
  std::vector<std::string> arguments;
  std::string workingDirectory;
  int writeErrno = 0;            // when set, every Write fails with it
  ErrorNumber clockFailure = 0;  // when set, reading the clock raises it
  int handlesOpen = 0;

  int Open(const std::string& path, const OpenMode& mode) override {
    const int fd = real().Open(path, mode);
    if (fd >= 0) ++handlesOpen;
    return fd;
  }
  int Close(int fd) override {
    const int result = real().Close(fd);
    if (result >= 0) --handlesOpen;
    return result;
  }
  std::int64_t Read(int fd, void* buffer, std::size_t size) override {
    return real().Read(fd, buffer, size);
  }
  std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    return real().ReadAt(fd, buffer, size, offset);
  }
  std::int64_t Write(int fd, const void* data, std::size_t size) override {
    if (writeErrno != 0) return Failed(HostErrorFromErrno(writeErrno));
    return real().Write(fd, data, size);
  }
  std::int64_t Seek(int fd, std::int64_t offset) override { return real().Seek(fd, offset); }
  int Truncate(int fd, std::int64_t length) override { return real().Truncate(fd, length); }
  int Sync(int fd) override { return real().Sync(fd); }
  int StatFd(int fd, FileInfo* info) override { return real().StatFd(fd, info); }
  int Stat(const std::string& path, FileInfo* info) override { return real().Stat(path, info); }
  int LinkStat(const std::string& path, FileInfo* info) override {
    return real().LinkStat(path, info);
  }
  int FinalPath(const std::string& path, std::string* final) override {
    return real().FinalPath(path, final);
  }
  int SetOwner(int fd, std::int64_t owner, std::int64_t group) override {
    return real().SetOwner(fd, owner, group);
  }
  int SetPermissions(int fd, int permissions) override {
    return real().SetPermissions(fd, permissions);
  }
  int Lock(int fd, bool exclusive) override { return real().Lock(fd, exclusive); }
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    return real().ListDirectory(path, names);
  }
  int Unlink(const std::string& path) override { return real().Unlink(path); }
  int Rename(const std::string& from, const std::string& to) override {
    return real().Rename(from, to);
  }
  int Link(const std::string& from, const std::string& to) override {
    return real().Link(from, to);
  }
  int SyncDirectory(const std::string& path) override { return real().SyncDirectory(path); }
  int WorkingDirectory(std::string* path) override {
    *path = workingDirectory;
    return 0;
  }
  std::uint32_t EffectiveUser() override { return real().EffectiveUser(); }
  int BecomeUser(std::uint32_t, std::uint32_t) override { return Failed(HostError::NotPermitted); }

  LocalTime Now() override {
    ++clockReadings;
    if (clockFailure != 0) FatalError(clockFailure);
    if (readings.empty()) return now;
    const LocalTime reading = readings.front();
    readings.pop_front();
    return reading;
  }
  std::vector<std::string> Environment() override { return environment; }
  std::vector<std::string> Arguments() override { return arguments; }

 private:
  static Host& real() { return RealHost(); }
};

inline LocalTime At(int year, int month, int day, int hour, int minute, int second,
                    int hundredths = 0) {
  return LocalTime{year, month, day, hour, minute, second, hundredths};
}

// The services of one run on the fixed host, drives prepared.
struct TestRun {
  explicit TestRun(const std::filesystem::path& driveC) : host(driveC) {
    services.host = &host;
    services.terminal = &terminal;
  }
  void Prepare() { PrepareDrives(services); }

  FixedHost host;
  MemoryTerminal terminal;
  Services services;
};

}  // namespace tlv::configlog_testing
