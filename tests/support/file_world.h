// For the tests: temporary directories on the real file system, and
// services whose drive C: is such a directory, reached through a
// FaultInjectingHost over the real host.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "dos/drives.h"
#include "host/posix_host.h"
#include "host/terminal.h"
#include "runtime/failure.h"
#include "runtime/services.h"
#include "support/fault_host.h"

namespace tlv::testing {

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tlvmnt-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string At(const std::string& relative) const {
    return relative.empty() ? path_ : path_ + "/" + relative;
  }

  void MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(At(relative));
  }
  void Write(const std::string& relative, const std::string& bytes,
             std::filesystem::perms perms = std::filesystem::perms(0644)) const {
    std::filesystem::path file = At(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::permissions(file, perms);
  }
  void WriteReadOnly(const std::string& relative, const std::string& bytes) const {
    Write(relative, bytes, std::filesystem::perms(0444));
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(At(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& relative) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(At(relative), ignored));
  }
  // The names in a directory, in byte order.
  std::vector<std::string> Names(const std::string& relative = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(At(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// Services on the real file system: C: is a temporary directory, the
// working directory is `workingSubdirectory` inside it (created), and
// `moreEnvironment` holds further NAME=value entries (other drives).
struct FileWorld {
  explicit FileWorld(const std::string& workingSubdirectory = "",
                     std::vector<std::string> moreEnvironment = {})
      : host(RealHost()) {
    if (!workingSubdirectory.empty()) dir.MakeDir(workingSubdirectory);
    std::vector<std::string> environment = {"PATH=/usr/bin", "TLVMNT_DRIVE_C=" + dir.path()};
    for (std::string& entry : moreEnvironment) environment.push_back(std::move(entry));
    host.SetEnvironment(environment);
    host.SetWorkingDirectory(dir.At(workingSubdirectory));
    services.host = &host;
    services.terminal = &terminal;
    PrepareDrives(services);
  }
  ~FileWorld() {
    // Whatever a failing test left open.
    for (auto& [number, record] : services.files.open) host.Close(record.handle);
  }

  TempDir dir;
  FaultInjectingHost host;
  MemoryTerminal terminal;
  Services services;
};

// The error number that `call` ends the run with; 0 when it returns.
template <typename Call>
int ErrorOf(Call&& call) {
  try {
    call();
  } catch (const FatalErrorSignal& failure) {
    return failure.number();
  }
  return 0;
}

}  // namespace tlv::testing
