// A host with fixed answers for tests: the clock, the environment, the
// arguments and the working directory are plain fields; every file call is
// refused as unsupported, except that Stat reports every path as a directory.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include "host/host.h"

namespace tlv {

class FixedHost : public Host {
 public:
  LocalTime now;
  std::vector<std::string> environment;
  std::vector<std::string> arguments;
  std::string workingDirectory = "/";
  int clockReadings = 0;

  int Open(const std::string&, const OpenMode&) override { return Failed(HostError::NotSupported); }
  int Close(int) override { return Failed(HostError::NotSupported); }
  std::int64_t Read(int, void*, std::size_t) override { return Failed(HostError::NotSupported); }
  std::int64_t ReadAt(int, void*, std::size_t, std::int64_t) override {
    return Failed(HostError::NotSupported);
  }
  std::int64_t Write(int, const void*, std::size_t) override {
    return Failed(HostError::NotSupported);
  }
  std::int64_t Seek(int, std::int64_t) override { return Failed(HostError::NotSupported); }
  int Truncate(int, std::int64_t) override { return Failed(HostError::NotSupported); }
  int Sync(int) override { return Failed(HostError::NotSupported); }
  int StatFd(int, FileInfo*) override { return Failed(HostError::NotSupported); }
  int Stat(const std::string&, FileInfo* info) override {
    *info = FileInfo{};
    info->isDirectory = true;
    info->isWritable = true;
    return 0;
  }
  int LinkStat(const std::string& path, FileInfo* info) override { return Stat(path, info); }
  int FinalPath(const std::string& path, std::string* final) override {
    *final = path;
    return 0;
  }
  int SetOwner(int, std::int64_t, std::int64_t) override { return Failed(HostError::NotSupported); }
  int SetPermissions(int, int) override { return Failed(HostError::NotSupported); }
  int Lock(int, bool) override { return Failed(HostError::NotSupported); }
  int ListDirectory(const std::string&, std::vector<std::string>* names) override {
    names->clear();
    return 0;
  }
  int Unlink(const std::string&) override { return Failed(HostError::NotSupported); }
  int Rename(const std::string&, const std::string&) override {
    return Failed(HostError::NotSupported);
  }
  int Link(const std::string&, const std::string&) override {
    return Failed(HostError::NotSupported);
  }
  int SyncDirectory(const std::string&) override { return Failed(HostError::NotSupported); }
  int WorkingDirectory(std::string* path) override {
    *path = workingDirectory;
    return 0;
  }

  std::uint32_t EffectiveUser() override { return 1000; }
  int BecomeUser(std::uint32_t, std::uint32_t) override { return Failed(HostError::NotSupported); }

  LocalTime Now() override {
    ++clockReadings;
    return now;
  }
  std::vector<std::string> Environment() override { return environment; }
  std::vector<std::string> Arguments() override { return arguments; }
};

}  // namespace tlv
