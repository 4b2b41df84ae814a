// DOS drives on the host: TLVMNT_DRIVE_<L> maps drive L: to a host directory.
#pragma once

#include <array>
#include <string>

#include "runtime/text.h"

namespace tlv {

struct DosContext;

// Where a drive's mapping comes from, so that a drive that does not exist can
// be told apart from one whose variable is empty or names no directory.
enum class DriveVariable {
  Unset,  // no TLVMNT_DRIVE_<L> variable
  Empty,  // TLVMNT_DRIVE_<L>= maps nothing
  Set,    // a directory, which may still be missing or not a directory
};

struct Drives {
  // Host directory of each drive A: to Z:; empty when the drive does not exist.
  std::array<std::string, 26> hostRoot{};
  // What the environment said of each drive.
  std::array<DriveVariable, 26> variable{};
  // Current directory of each drive, as a DOS path without the drive and
  // without leading or trailing backslash ("" is the root).
  std::array<std::string, 26> currentDirectory{};
  int currentDrive = 2;  // 0 = A:, 2 = C:
};

// Reads the mapping from the environment and the current drive and directory
// from the host's working directory.
void PrepareDrives(DosContext& dos);

// Why drive `drive` (0 = A:) does not exist, in a few words for standard
// error: no variable maps it, its variable is empty, or the directory it
// names is missing or not a directory. Never raises.
std::string MissingDriveReason(DosContext& dos, int drive);

}  // namespace tlv
