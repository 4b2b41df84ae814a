// A host with fixed answers and no files: the clock, the environment, the
// arguments and the working directory are plain fields; Stat reports every
// path as a writable directory, FinalPath gives the path back, every
// directory is empty; every other file call is refused as unsupported
// (NotSupported, from the forwarding base without an inner host).
#pragma once

#include <string>
#include <vector>

#include "host/forwarding_host.h"

namespace tlv::test {

class FixedHost : public ForwardingHost {
 public:
  LocalTime now;
  std::vector<std::string> environment;
  std::vector<std::string> arguments;
  std::string workingDirectory = "/";
  int clockReadings = 0;

  int Stat(const std::string&, FileInfo* info) override {
    *info = FileInfo{};
    info->isDirectory = true;
    info->isWritable = true;
    return 0;
  }
  int FinalPath(const std::string& path, std::string* final) override {
    *final = path;
    return 0;
  }
  int ListDirectory(const std::string&, std::vector<std::string>* names) override {
    names->clear();
    return 0;
  }
  int WorkingDirectory(std::string* path) override {
    *path = workingDirectory;
    return 0;
  }

  LocalTime Now() override {
    ++clockReadings;
    return now;
  }
  std::vector<std::string> Environment() override { return environment; }
  std::vector<std::string> Arguments() override { return arguments; }
};

}  // namespace tlv::test
