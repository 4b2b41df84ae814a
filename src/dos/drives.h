// DOS drives on the host: TLVMNT_DRIVE_<L> maps drive L: to a host directory.
#pragma once

#include <array>
#include <string>

#include "runtime/text.h"

namespace tlv {

struct Services;

struct Drives {
  // Host directory of each drive A: to Z:; empty when the drive does not exist.
  std::array<std::string, 26> hostRoot{};
  // Current directory of each drive, as a DOS path without the drive and
  // without leading or trailing backslash ("" is the root).
  std::array<std::string, 26> currentDirectory{};
  int currentDrive = 2;  // 0 = A:, 2 = C:
};

// Reads the mapping from the environment and the current drive and directory
// from the host's working directory.
void PrepareDrives(Services& services);

}  // namespace tlv
