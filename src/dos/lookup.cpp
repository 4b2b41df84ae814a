// How DOS names are found among host names: the case-blind lookup, one
// directory at a time, of the directories and the file a normalized path
// names, and the DOS name rules the lookup needs.
#include "dos/lookup.h"

#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_context.h"
#include "dos/host_errors.h"

namespace tlv {

namespace {

// A DOS name ending in "." has an empty extension; the host name has no dot.
std::string WithoutEmptyExtension(const std::string& name) {
  if (name.size() > 1 && name.back() == '.') return name.substr(0, name.size() - 1);
  return name;
}

bool CaseEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

// Whether the host name `host` is what the DOS component `dos` names.
bool NamesMatch(const std::string& host, const std::string& dos) {
  return CaseEqual(host, dos) || CaseEqual(host, WithoutEmptyExtension(dos));
}

// The eleven characters of a name in directory-entry form: the name padded
// to 8, the extension padded to 3; "*" fills the rest of its part with "?".
std::string ElevenCharForm(const std::string& name) {
  std::string form(11, ' ');
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  auto fill = [&form](const std::string& part, std::size_t start, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) form[start + j] = '?';
        return;
      }
      form[start + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return form;
}

bool IsDirectoryEntry(const FileInfo& info) { return info.isDirectory; }
bool IsAnything(const FileInfo&) { return true; }

// The components of the directory part, without the drive.
std::vector<std::string> DirectoryComponents(const DosPathParts& parts) {
  std::vector<std::string> components;
  std::string current;
  for (std::size_t i = 2; i < parts.directoryText.size(); ++i) {
    char c = parts.directoryText[i];
    if (IsSeparator(c)) {
      if (!current.empty()) components.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) components.push_back(current);
  return components;
}

}  // namespace

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsRefused(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 32 || std::strchr("\"+,:;<=>[]|", c) != nullptr;
}

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = UpperChar(c);
  return upper;
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

std::string HostJoin(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::size_t HostRootLength(const std::string& path) {
  if (!path.empty() && path[0] == '/') return 1;
  const bool letter = path.size() >= 3 &&
                      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (letter && path[1] == ':' && (path[2] == '/' || path[2] == '\\')) return 3;
  return 0;
}

std::string HostDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  const std::size_t root = HostRootLength(path);
  return slash < root ? path.substr(0, root) : path.substr(0, slash);
}

// Whether a host name can be reported as a DOS 8.3 name: no refused or
// wildcard character, no separator, a name of 1 to 8 characters and at
// most one dot followed by at most 3.
bool IsDosName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (IsRefused(c) || c == '*' || c == '?' || IsSeparator(c)) return false;
    if (c == '.') {
      if (dot != std::string::npos) return false;
      dot = i;
    }
  }
  if (dot == std::string::npos) return name.size() <= 8;
  return dot <= 8 && name.size() - dot - 1 <= 3;
}

// DOS wildcard matching: "?" matches any one character (or the padding at
// the end of a part), "*" the rest of the name or of the extension.
bool WildcardMatch(const std::string& pattern, const std::string& upperName) {
  std::string p = ElevenCharForm(pattern);
  std::string n = ElevenCharForm(upperName);
  for (std::size_t i = 0; i < 11; ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

DeviceKind DeviceOfName(const std::string& name) {
  std::string base = UpperAscii(name.substr(0, name.find('.')));
  if (base == "NUL") return DeviceKind::Null;
  if (base == "CON") return DeviceKind::Console;
  static const char* const kAbsent[] = {"PRN",  "AUX",  "COM1", "COM2", "COM3",
                                        "COM4", "LPT1", "LPT2", "LPT3"};
  for (const char* device : kAbsent) {
    if (base == device) return DeviceKind::Absent;
  }
  return DeviceKind::None;
}

bool IsOrdinary(const FileInfo& info) { return info.isRegular; }

// The host directory of a normalized path's directory part: 0, or -errno.
// A file placed beside another one is looked up in that one's directory.
int ResolveDirectory(DosContext& dos, const DosPathParts& parts, std::string* hostDirectory) {
  if (!dos.files.placedBeside.empty()) {
    auto placed = dos.files.placedBeside.find(parts.directoryText + parts.name);
    if (placed != dos.files.placedBeside.end()) {
      *hostDirectory = placed->second;
      return 0;
    }
  }
  std::string directory = dos.drives.hostRoot[static_cast<std::size_t>(parts.drive)];
  for (const std::string& component : DirectoryComponents(parts)) {
    if (HasWildcard(component)) return Failed(HostError::NotFound);
    DirectoryLookup lookup(*dos.host, directory);
    std::string name;
    FileInfo info;
    if (!lookup.Find(component, IsDirectoryEntry, &name, &info)) {
      if (lookup.error() < 0) return lookup.error();
      // A file in the place of a directory, or nothing at all.
      if (lookup.Find(component, IsAnything, &name, &info)) return Failed(HostError::PathNotFound);
      return lookup.error() < 0 ? lookup.error() : Failed(HostError::NotFound);
    }
    directory = HostJoin(directory, name);
  }
  *hostDirectory = directory;
  return 0;
}

bool IsOpen(DosContext& dos, const Text& path, const std::string& hostPath) {
  for (const auto& [number, record] : dos.files.open) {
    if (SameFile(record.path, record.hostPath, path, hostPath)) return true;
  }
  return false;
}

// The host path that a file created at `target` (or renamed to it) gets.
std::string NewHostPath(const HostTarget& target, const DosPathParts& parts) {
  return HostJoin(target.directory, WithoutEmptyExtension(parts.name));
}

// ---- DirectoryLookup ----

const std::vector<std::string>* DirectoryLookup::Names() {
  if (!listed_) {
    listed_ = true;
    listResult_ = host_.ListDirectory(directory_, &names_);
    Note(listResult_);
  }
  return listResult_ < 0 ? nullptr : &names_;
}

bool DirectoryLookup::StatName(const std::string& name, FileInfo* info) {
  int result = host_.Stat(HostJoin(directory_, name), info);
  Note(result);
  return result == 0;
}

bool DirectoryLookup::Find(const std::string& dos, bool (*accept)(const FileInfo&),
                           std::string* name, FileInfo* info) {
  if (dos.empty()) return false;
  std::vector<std::string> spellings = {dos};
  if (WithoutEmptyExtension(dos) != dos) spellings.push_back(WithoutEmptyExtension(dos));
  for (const std::string& exact : spellings) {
    FileInfo found;
    if (StatName(exact, &found) && accept(found)) {
      *name = exact;
      *info = found;
      return true;
    }
  }
  const std::vector<std::string>* names = Names();
  if (names == nullptr) return false;
  for (const std::string& candidate : *names) {
    if (candidate[0] == '.' || candidate == dos || !NamesMatch(candidate, dos)) continue;
    FileInfo found;
    if (StatName(candidate, &found) && accept(found)) {
      *name = candidate;
      *info = found;
      return true;
    }
  }
  return false;
}

void DirectoryLookup::Note(int result) {
  if (result < 0 && !IsAbsence(ErrorOf(result)) && error_ == 0) error_ = result;
}

DosPathParts SplitDosPath(const Text& normalized) {
  DosPathParts parts;
  parts.drive = normalized.empty() ? 0 : normalized[0] - 'A';
  std::size_t last = normalized.find_last_of("\\/");
  if (last == std::string::npos || last < 2) {
    parts.directoryText = normalized.substr(0, 2);
    parts.name = normalized.size() > 2 ? normalized.substr(2) : std::string();
  } else {
    parts.directoryText = normalized.substr(0, last + 1);
    parts.name = normalized.substr(last + 1);
  }
  return parts;
}

bool SameFile(const Text& dosA, const std::string& hostA, const Text& dosB,
              const std::string& hostB) {
  if (dosA == dosB) return true;
  return !hostA.empty() && hostA == hostB;
}

HostTarget LocateFile(DosContext& dos, const NormalizedPath& path) {
  const DosPathParts parts = SplitDosPath(path.dos);
  std::string directory;
  const int resolved = ResolveDirectory(dos, parts, &directory);
  if (resolved < 0) {
    HostTarget target;
    target.lookupError = resolved;
    return target;
  }
  return LocateInDirectory(dos, parts, directory);
}

HostTarget LocateInDirectory(DosContext& dos, const DosPathParts& parts,
                             const std::string& directory) {
  HostTarget target;
  target.directory = directory;
  if (parts.name.empty()) {
    // The directory itself.
    target.path = target.directory;
    int result = dos.host->Stat(target.directory, &target.info);
    target.exists = result == 0;
    if (result < 0 && !IsAbsence(ErrorOf(result))) target.lookupError = result;
    return target;
  }
  target.device = DeviceOfName(parts.name);
  switch (target.device) {
    case DeviceKind::Null:
      target.path = dos.host->Layout().nullDevice;
      return target;
    case DeviceKind::Console:
      target.path = dos.host->Layout().console;
      return target;
    case DeviceKind::Absent:
      return target;
    case DeviceKind::None:
      break;
  }
  DirectoryLookup lookup(*dos.host, target.directory);
  std::string name;
  if (lookup.Find(parts.name, IsOrdinary, &name, &target.info) ||
      lookup.Find(parts.name, IsAnything, &name, &target.info)) {
    target.exists = true;
    target.path = HostJoin(target.directory, name);
  } else if (lookup.error() < 0) {
    // Whether the name is there cannot be told.
    target.lookupError = lookup.error();
  } else {
    target.path = NewHostPath(target, parts);
  }
  return target;
}

}  // namespace tlv
