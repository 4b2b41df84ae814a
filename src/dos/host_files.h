// How normalized DOS paths are found on the host, and how host errors
// become the program's error numbers. Shared by the path operations and
// file access.
#pragma once

#include <string>

#include "dos/paths.h"
#include "host/host.h"
#include "runtime/failure.h"

namespace tlv {

struct Services;

// DOS device names, in any directory and with any extension.
enum class DeviceKind {
  None,
  Null,     // NUL: /dev/null
  Console,  // CON: /dev/tty
  Absent,   // PRN, AUX, COM1-COM4, LPT1-LPT3: not on this host (24)
};

// A normalized path split up: its drive, the text of its directory part
// (everything up to and including the last separator) and its name part.
struct DosPathParts {
  int drive = 0;
  std::string directoryText;
  std::string name;
};
DosPathParts SplitDosPath(const Text& normalized);

// Where a normalized (non-pattern) path lives on the host.
struct HostTarget {
  // 0, or -errno when the path cannot be looked up: -ENOENT or -ENOTDIR
  // for a directory of the path that is not there, else what the host
  // answered (a directory that cannot be listed, a failing device).
  int lookupError = 0;
  DeviceKind device = DeviceKind::None;
  std::string directory;  // host directory
  // The existing host file (regular files preferred to other entries of the
  // same name), or else the name a new file gets: the DOS name.
  std::string path;
  bool exists = false;
  FileInfo info;  // when `exists`
};
HostTarget LocateFile(Services& services, const NormalizedPath& path);

// Whether two (normalized path, host path) pairs name the same file.
bool SameFile(const Text& dosA, const std::string& hostA, const Text& dosB,
              const std::string& hostB);

}  // namespace tlv
