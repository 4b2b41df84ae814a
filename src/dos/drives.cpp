// Drive letters on the host. TLVMNT_DRIVE_<L>=<directory> maps drive L: to a
// host directory; without any such variable, C: is the host root. The
// current drive is the one holding the working directory.
#include "dos/drives.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/services.h"

namespace tlv {

namespace {

constexpr char kDrivePrefix[] = "TLVMNT_DRIVE_";
constexpr std::size_t kDrivePrefixLength = sizeof kDrivePrefix - 1;

// "/a/b" -> "a\b": the host names kept as they are, joined by backslashes.
std::string DosFromHostRelative(const std::string& relative) {
  std::string dos;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (end > start) {
      if (!dos.empty()) dos += '\\';
      dos.append(relative, start, end - start);
    }
    start = end + 1;
  }
  return dos;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void PrepareDrives(Services& services) {
  Host& host = *services.host;
  Drives drives;

  std::string workingDirectory;
  if (host.WorkingDirectory(&workingDirectory) < 0) workingDirectory.clear();

  bool anyMapping = false;
  for (const std::string& entry : host.Environment()) {
    if (entry.size() < kDrivePrefixLength + 2) continue;
    if (entry.compare(0, kDrivePrefixLength, kDrivePrefix) != 0) continue;
    char letter = entry[kDrivePrefixLength];
    if (letter < 'A' || letter > 'Z' || entry[kDrivePrefixLength + 1] != '=') continue;
    std::string value = entry.substr(kDrivePrefixLength + 2);
    std::string& root = drives.hostRoot[static_cast<std::size_t>(letter - 'A')];
    // An empty value maps nothing; the first of two equal names counts.
    if (value.empty() || !root.empty()) continue;
    if (value[0] != '/') {
      if (workingDirectory.empty()) continue;
      std::string absolute = WithoutTrailingSlashes(workingDirectory);
      absolute.append("/").append(value);
      value = std::move(absolute);
    }
    root = WithoutTrailingSlashes(value);
    anyMapping = true;
  }

  if (!anyMapping) {
    drives.hostRoot[2].assign(1, '/');
    drives.currentDrive = 2;
    drives.currentDirectory[2] = DosFromHostRelative(workingDirectory);
    services.drives = drives;
    return;
  }

  // The drive whose directory is the deepest ancestor of the working
  // directory, compared by file identity so that symbolic links in a
  // mapping do not matter.
  struct Identity {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  std::array<Identity, 26> roots{};
  int lowest = -1;
  for (int d = 0; d < 26; ++d) {
    const std::string& root = drives.hostRoot[static_cast<std::size_t>(d)];
    if (root.empty()) continue;
    if (lowest < 0) lowest = d;
    FileInfo info;
    if (host.Stat(root, &info) == 0 && info.isDirectory) {
      roots[static_cast<std::size_t>(d)] = Identity{true, info.device, info.inode};
    }
  }

  drives.currentDrive = lowest;
  if (!workingDirectory.empty() && workingDirectory[0] == '/') {
    std::string ancestor = WithoutTrailingSlashes(workingDirectory);
    for (;;) {
      FileInfo info;
      if (host.Stat(ancestor, &info) == 0) {
        int found = -1;
        for (int d = 0; d < 26; ++d) {
          const Identity& id = roots[static_cast<std::size_t>(d)];
          if (id.known && id.device == info.device && id.inode == info.inode) {
            found = d;
            break;
          }
        }
        if (found >= 0) {
          drives.currentDrive = found;
          std::string rest = workingDirectory.substr(ancestor == "/" ? 1 : ancestor.size());
          drives.currentDirectory[static_cast<std::size_t>(found)] = DosFromHostRelative(rest);
          break;
        }
      }
      if (ancestor == "/") break;
      std::size_t slash = ancestor.rfind('/');
      ancestor = slash == 0 ? std::string("/") : ancestor.substr(0, slash);
    }
  }
  services.drives = drives;
}

}  // namespace tlv
