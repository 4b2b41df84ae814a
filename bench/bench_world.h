// For the benchmarks: a generated BBS tree in a temporary directory, and
// services on the real host whose drive C: is that directory.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "bbs_tree.h"
#include "services/drives.h"
#include "services/posix_host.h"
#include "services/services.h"
#include "services/terminal.h"

namespace tlvbench {

// Owns a temporary directory holding a generated BBS tree, plus services on the real host with a
// memory terminal. While the world lives, TLVMNT_DRIVE_C names that directory and the working
// directory is its BBS subdirectory.
class BenchWorld {
 public:
  BenchWorld(std::uint64_t users, std::uint64_t entries) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tlvmnt-bench-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in the buffer itself, so afterwards pattern holds the
    // directory actually made; a null result means none was made.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    tlvtools::TreeOptions options;
    options.out = root_;
    options.users = users;
    options.entries = entries;
    tlvtools::WriteTree(options);
    ::setenv("TLVMNT_DRIVE_C", root_.c_str(), 1);
    if (::chdir((root_ + "/BBS").c_str()) != 0) throw std::runtime_error("chdir failed");
    services.host = &tlv::RealHost();
    services.terminal = &terminal;
    tlv::PrepareDrives(services);
  }
  ~BenchWorld() {
    // The directory is left before it is removed because it is the working directory; if leaving
    // fails, the tree stays on disk.
    if (::chdir("/") != 0) return;
    std::error_code ignored;
    // The error_code overload reports failure through ignored instead of throwing out of a
    // destructor.
    std::filesystem::remove_all(root_, ignored);
  }
  // Copying is deleted because two copies would each remove the same directory.
  BenchWorld(const BenchWorld&) = delete;
  BenchWorld& operator=(const BenchWorld&) = delete;

  // For example, HostPath("BBS/TALVERIN.DAT") gives the root followed by "/BBS/TALVERIN.DAT".
  std::string HostPath(const std::string& relative) const { return root_ + "/" + relative; }

  tlv::MemoryTerminal terminal;
  tlv::Services services;

 private:
  std::string root_;
};

}  // namespace tlvbench
