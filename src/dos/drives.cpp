// Drive letters on the host. TLVMNT_DRIVE_<L>=<directory> maps drive L: to a
// host directory; without any such variable, C: is the host root, or, on a
// system with drive letters of its own, the drives are the system's. The
// current drive is the one holding the working directory.
#include "dos/drives.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_context.h"
#include "dos/lookup.h"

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
  const std::size_t keep = std::max<std::size_t>(1, HostRootLength(path));
  while (path.size() > keep && path.back() == '/') path.pop_back();
  return path;
}

// Where the system itself has drive letters (paths "C:/BBS"): every drive it
// has, each with the current directory the system keeps for it (the
// environment's "=D:=D:\DIR" entries), and the working directory's drive the
// current one.
void SystemDrives(std::uint32_t letters, const std::string& workingDirectory,
                  const std::vector<std::string>& environment, Drives* drives) {
  for (std::size_t d = 0; d < 26; ++d) {
    if ((letters >> d & 1U) == 0) continue;
    drives->hostRoot[d] = std::string(1, static_cast<char>('A' + d)) + ":/";
  }
  auto driveOf = [](char letter) {
    return letter >= 'a' && letter <= 'z' ? letter - 'a' : letter - 'A';
  };
  for (const std::string& entry : environment) {
    // "=D:=D:\DIR"
    if (entry.size() < 7 || entry[0] != '=' || entry[2] != ':' || entry[3] != '=') continue;
    const int d = driveOf(entry[1]);
    if (d < 0 || d >= 26 || HostRootLength(entry.substr(4)) != 3) continue;
    std::string rest = entry.substr(7);
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    drives->currentDirectory[static_cast<std::size_t>(d)] = DosFromHostRelative(rest);
  }
  drives->currentDrive = -1;
  if (HostRootLength(workingDirectory) == 3) {
    const int d = driveOf(workingDirectory[0]);
    if (d >= 0 && d < 26 && !drives->hostRoot[static_cast<std::size_t>(d)].empty()) {
      drives->currentDrive = d;
      drives->currentDirectory[static_cast<std::size_t>(d)] =
          DosFromHostRelative(workingDirectory.substr(3));
    }
  }
  for (int d = 0; d < 26 && drives->currentDrive < 0; ++d) {
    if (!drives->hostRoot[static_cast<std::size_t>(d)].empty()) drives->currentDrive = d;
  }
  if (drives->currentDrive < 0) drives->currentDrive = 2;
}

}  // namespace

void PrepareDrives(DosContext& dos) {
  Host& host = *dos.host;
  Drives drives;

  const HostLayout layout = host.Layout();
  std::string workingDirectory;
  if (host.WorkingDirectory(&workingDirectory) < 0) workingDirectory.clear();

  const std::vector<std::string> environment = host.Environment();
  bool anyMapping = false;
  for (const std::string& entry : environment) {
    if (entry.size() < kDrivePrefixLength + 2) continue;
    if (entry.compare(0, kDrivePrefixLength, kDrivePrefix) != 0) continue;
    char letter = entry[kDrivePrefixLength];
    if (letter < 'A' || letter > 'Z' || entry[kDrivePrefixLength + 1] != '=') continue;
    std::string value = entry.substr(kDrivePrefixLength + 2);
    const auto d = static_cast<std::size_t>(letter - 'A');
    std::string& root = drives.hostRoot[d];
    // The first of two equal names counts. An empty value maps nothing, not
    // even the host root, but it is a mapping the operator made: the drives
    // are the variables' from then on.
    if (drives.variable[d] != DriveVariable::Unset) continue;
    anyMapping = true;
    if (value.empty()) {
      drives.variable[d] = DriveVariable::Empty;
      continue;
    }
    if (layout.systemDrives != 0) {
      // The system's own separator is as good as the slash there.
      for (char& c : value) {
        if (c == '\\') c = '/';
      }
    }
    drives.variable[d] = DriveVariable::Set;
    if (HostRootLength(value) == 0) {
      if (workingDirectory.empty()) continue;
      std::string absolute = WithoutTrailingSlashes(workingDirectory);
      absolute.append("/").append(value);
      value = std::move(absolute);
    }
    root = WithoutTrailingSlashes(value);
  }

  if (!anyMapping && layout.systemDrives != 0) {
    SystemDrives(layout.systemDrives, workingDirectory, environment, &drives);
    dos.drives = drives;
    return;
  }
  if (!anyMapping) {
    drives.hostRoot[2].assign(1, '/');
    drives.currentDrive = 2;
    drives.currentDirectory[2] = DosFromHostRelative(workingDirectory);
    dos.drives = drives;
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
  int firstEmpty = -1;
  for (int d = 0; d < 26; ++d) {
    const std::string& root = drives.hostRoot[static_cast<std::size_t>(d)];
    if (firstEmpty < 0 && drives.variable[static_cast<std::size_t>(d)] == DriveVariable::Empty)
      firstEmpty = d;
    if (root.empty()) continue;
    if (lowest < 0) lowest = d;
    FileInfo info;
    if (host.Stat(root, &info) == 0 && info.isDirectory) {
      roots[static_cast<std::size_t>(d)] = Identity{true, info.device, info.inode};
    }
  }

  // With only empty variables no drive exists; the current one is the first
  // of them, so that a relative path is told why it cannot be found.
  drives.currentDrive = lowest >= 0 ? lowest : firstEmpty;
  const std::size_t rootLength = HostRootLength(workingDirectory);
  if (rootLength > 0) {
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
          std::string rest = workingDirectory.substr(std::max(rootLength, ancestor.size()));
          drives.currentDirectory[static_cast<std::size_t>(found)] = DosFromHostRelative(rest);
          break;
        }
      }
      if (ancestor.size() <= rootLength) break;
      const std::size_t slash = ancestor.rfind('/');
      ancestor = ancestor.substr(0, std::max(rootLength, slash));
    }
  }
  dos.drives = drives;
}

std::string MissingDriveReason(DosContext& dos, int drive) {
  std::string fallback = "drive does not exist";
  if (drive < 0 || drive > 25) return fallback;
  const auto d = static_cast<std::size_t>(drive);
  const std::string name = std::string(kDrivePrefix) + static_cast<char>('A' + drive);
  switch (dos.drives.variable[d]) {
    case DriveVariable::Unset:
      return fallback + " (no " + name + " variable maps it)";
    case DriveVariable::Empty:
      return fallback + " (" + name + " is empty, which maps nothing)";
    case DriveVariable::Set:
      break;
  }
  const std::string& root = dos.drives.hostRoot[d];
  if (root.empty() || dos.host == nullptr) return fallback + " (" + name + ")";
  FileInfo info;
  const int probe = dos.host->Stat(root, &info);
  if (probe < 0) return fallback + " (" + name + " names " + root + ", which is not there)";
  if (!info.isDirectory) {
    return fallback + " (" + name + " names " + root + ", which is not a directory)";
  }
  return fallback + " (" + name + ")";
}

}  // namespace tlv
