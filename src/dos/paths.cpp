// DOS paths on the host: normalization, the lookup of DOS names among host
// names, the existence test, delete, rename and the crash-safe replacement.
#include "dos/paths.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dos/file_access.h"
#include "dos/file_activity.h"
#include "dos/host_errors.h"
#include "dos/host_files.h"
#include "runtime/failure.h"
#include "runtime/services.h"

namespace tlv {

namespace {

constexpr std::size_t kMaxPathLength = 129;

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
bool IsDirectoryEntry(const FileInfo& info) { return info.isDirectory; }
bool IsAnything(const FileInfo&) { return true; }

// The entries of one host directory, listed once when first needed.
class DirectoryLookup {
 public:
  DirectoryLookup(Host& host, std::string directory)
      : host_(host), directory_(std::move(directory)) {}

  // The first host failure met, other than a missing name; 0 if none.
  int error() const { return error_; }

  // The names in byte order; null when the directory cannot be listed.
  const std::vector<std::string>* Names() {
    if (!listed_) {
      listed_ = true;
      listResult_ = host_.ListDirectory(directory_, &names_);
      Note(listResult_);
    }
    return listResult_ < 0 ? nullptr : &names_;
  }

  // Stat of one name in the directory; false when it is not there.
  bool StatName(const std::string& name, FileInfo* info) {
    int result = host_.Stat(HostJoin(directory_, name), info);
    Note(result);
    return result == 0;
  }

  // The host name for the DOS component `dos` among the entries that
  // `accept` takes: the exact spelling first, then the first name in byte
  // order that differs only in case. Names beginning with "." never match.
  bool Find(const std::string& dos, bool (*accept)(const FileInfo&), std::string* name,
            FileInfo* info) {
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

 private:
  void Note(int result) {
    if (result < 0 && !IsAbsence(ErrorOf(result)) && error_ == 0) error_ = result;
  }

  Host& host_;
  std::string directory_;
  bool listed_ = false;
  int listResult_ = 0;
  int error_ = 0;
  std::vector<std::string> names_;
};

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

// The host directory of a normalized path's directory part: 0, or -errno.
// A file placed beside another one is looked up in that one's directory.
int ResolveDirectory(Services& services, const DosPathParts& parts, std::string* hostDirectory) {
  if (!services.files.placedBeside.empty()) {
    auto placed = services.files.placedBeside.find(parts.directoryText + parts.name);
    if (placed != services.files.placedBeside.end()) {
      *hostDirectory = placed->second;
      return 0;
    }
  }
  std::string directory = services.drives.hostRoot[static_cast<std::size_t>(parts.drive)];
  for (const std::string& component : DirectoryComponents(parts)) {
    if (HasWildcard(component)) return Failed(HostError::NotFound);
    DirectoryLookup lookup(*services.host, directory);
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

bool IsOpen(Services& services, const Text& dos, const std::string& hostPath) {
  for (const auto& [number, record] : services.files.open) {
    if (SameFile(record.path, record.hostPath, dos, hostPath)) return true;
  }
  return false;
}

// The host path that a file created at `target` (or renamed to it) gets.
std::string NewHostPath(const HostTarget& target, const DosPathParts& parts) {
  return HostJoin(target.directory, WithoutEmptyExtension(parts.name));
}

}  // namespace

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

NormalizedPath NormalizePath(Services& services, const Text& pathText) {
  const Drives& drives = services.drives;

  // 1. The drive, which must exist.
  int drive = drives.currentDrive;
  std::size_t pos = 0;
  if (pathText.size() >= 2 && pathText[1] == ':') {
    char letter = UpperChar(pathText[0]);
    if (letter < 'A' || letter > 'Z') FatalError(kErrDeviceUnavailable);
    drive = letter - 'A';
    pos = 2;
  }
  if (drive < 0 || drive > 25) FatalError(kErrDeviceUnavailable);
  const std::string& root = drives.hostRoot[static_cast<std::size_t>(drive)];
  FileInfo rootInfo;
  const int probe =
      root.empty() ? Failed(HostError::NotFound) : services.host->Stat(root, &rootInfo);
  // A drive whose directory is not there does not exist; one that cannot be
  // reached for another reason (an I/O error) is a failing device.
  if (probe < 0) FailWith(HostOperation::ProbeDrive, ErrorOf(probe));
  if (!rootInfo.isDirectory) FatalError(kErrDeviceUnavailable);

  // 2. From the root, or from the drive's current directory, whose host
  // names are taken as they are.
  std::string out;
  out += static_cast<char>('A' + drive);
  out += ':';
  if (pos < pathText.size() && IsSeparator(pathText[pos])) {
    out += pathText[pos++];
  } else {
    out += '\\';
    const std::string& current = drives.currentDirectory[static_cast<std::size_t>(drive)];
    if (!current.empty()) {
      out += current;
      out += '\\';
    }
  }
  constexpr std::size_t kRootLength = 3;  // "C:\"
  // Where the part the path text adds begins (wildcards count only there).
  std::size_t ownStart = out.size();

  // Removes the last component of `out` (which ends in a separator).
  auto dropLastComponent = [&]() {
    if (out.size() <= kRootLength) FatalError(kErrBadFileName);
    std::size_t previous = out.find_last_of("\\/", out.size() - 2);
    out.resize(previous + 1);
    if (out.size() < ownStart) ownStart = out.size();
  };
  // After a final "." or "..", the path names the directory itself.
  auto dropTrailingSeparator = [&]() {
    if (out.size() > kRootLength) out.pop_back();
    if (out.size() < ownStart) ownStart = out.size();
  };

  // 3. and 4. The characters one by one, shaped into 8.3 components.
  std::string component;
  bool dotSeen = false;
  bool leadingDots = false;
  int nameLength = 0;
  int extensionLength = 0;
  for (std::size_t i = pos; i <= pathText.size(); ++i) {
    bool end = i == pathText.size();
    char c = end ? '\0' : UpperChar(pathText[i]);
    if (end || IsSeparator(c)) {
      if (leadingDots && component == ".") {
        if (end) dropTrailingSeparator();
      } else if (leadingDots && component == "..") {
        dropLastComponent();
        if (end) dropTrailingSeparator();
      } else {
        out += component;
        if (!end) out += c;
      }
      component.clear();
      dotSeen = leadingDots = false;
      nameLength = extensionLength = 0;
      continue;
    }
    if (IsRefused(c)) FatalError(kErrBadFileName);
    if (c == '.') {
      if (component.empty() || leadingDots) {
        leadingDots = true;
        component += c;
        if (component.size() > 2) FatalError(kErrBadFileName);
      } else if (dotSeen) {
        FatalError(kErrBadFileName);
      } else {
        dotSeen = true;
        component += c;
      }
      continue;
    }
    if (leadingDots) FatalError(kErrBadFileName);
    if (!dotSeen) {
      if (nameLength == 8) {
        component += '.';
        dotSeen = true;
        component += c;
        extensionLength = 1;
      } else {
        component += c;
        ++nameLength;
      }
    } else if (extensionLength < 3) {
      component += c;
      ++extensionLength;
    }
  }

  // 5. The length.
  if (out.size() > kMaxPathLength) FatalError(kErrBadFileName);

  NormalizedPath result;
  result.isPattern = HasWildcard(out.substr(ownStart));
  result.dos = std::move(out);
  return result;
}

HostTarget LocateFile(Services& services, const NormalizedPath& path) {
  HostTarget target;
  DosPathParts parts = SplitDosPath(path.dos);
  target.lookupError = ResolveDirectory(services, parts, &target.directory);
  if (target.lookupError < 0) return target;
  if (parts.name.empty()) {
    // The directory itself.
    target.path = target.directory;
    int result = services.host->Stat(target.directory, &target.info);
    target.exists = result == 0;
    if (result < 0 && !IsAbsence(ErrorOf(result))) target.lookupError = result;
    return target;
  }
  target.device = DeviceOfName(parts.name);
  switch (target.device) {
    case DeviceKind::Null:
      target.path = "/dev/null";
      return target;
    case DeviceKind::Console:
      target.path = "/dev/tty";
      return target;
    case DeviceKind::Absent:
      return target;
    case DeviceKind::None:
      break;
  }
  DirectoryLookup lookup(*services.host, target.directory);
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

Text FindFirstName(Services& services, const Text& path) {
  const FileActivityScope activity(services, FileVerb::LookingFor, path);
  NormalizedPath normalized = NormalizePath(services, path);
  DosPathParts parts = SplitDosPath(normalized.dos);
  std::string pattern = parts.name.empty() ? std::string("*.*") : parts.name;
  // Nothing found, for whatever reason, is the empty text; only a failing
  // device ends the run.
  auto nothing = [](int error) {
    if (IsDeviceFailure(ErrorOf(error))) FailWith(HostOperation::Status, ErrorOf(error));
    return Text();
  };
  std::string directory;
  int resolved = ResolveDirectory(services, parts, &directory);
  if (resolved < 0) return nothing(resolved);
  DirectoryLookup lookup(*services.host, directory);
  if (!HasWildcard(pattern)) {
    if (DeviceOfName(pattern) != DeviceKind::None) return Text();
    std::string name;
    FileInfo info;
    if (lookup.Find(pattern, IsOrdinary, &name, &info)) return UpperAscii(name);
    return nothing(lookup.error());
  }
  if (const std::vector<std::string>* names = lookup.Names()) {
    for (const std::string& name : *names) {
      if (!IsDosName(name)) continue;
      std::string upper = UpperAscii(name);
      if (!WildcardMatch(pattern, upper)) continue;
      FileInfo info;
      if (lookup.StatName(name, &info) && IsOrdinary(info)) return upper;
    }
  }
  return nothing(lookup.error());
}

void DeleteFile(Services& services, const Text& path) {
  const FileActivityScope activity(services, FileVerb::Deleting, path);
  NormalizedPath normalized = NormalizePath(services, path);
  DosPathParts parts = SplitDosPath(normalized.dos);
  if (parts.name.empty()) FatalError(kErrFileNotFound);
  // Nothing found, for whatever reason, is 53; a failing device has its
  // own number.
  auto nothing = [](int error) {
    if (IsDeviceFailure(ErrorOf(error))) FailWith(HostOperation::Status, ErrorOf(error));
    FatalError(kErrFileNotFound);
  };
  std::string directory;
  int resolved = ResolveDirectory(services, parts, &directory);
  if (resolved < 0) nothing(resolved);

  struct Found {
    std::string hostName;
    FileInfo info;
  };
  std::vector<Found> found;
  DirectoryLookup lookup(*services.host, directory);
  if (!HasWildcard(parts.name)) {
    Found one;
    if (DeviceOfName(parts.name) == DeviceKind::None &&
        lookup.Find(parts.name, IsOrdinary, &one.hostName, &one.info)) {
      found.push_back(one);
    }
  } else if (const std::vector<std::string>* names = lookup.Names()) {
    for (const std::string& name : *names) {
      if (!IsDosName(name) || !WildcardMatch(parts.name, UpperAscii(name))) continue;
      Found one;
      one.hostName = name;
      if (lookup.StatName(name, &one.info) && IsOrdinary(one.info)) found.push_back(one);
    }
  }
  if (found.empty()) nothing(lookup.error());

  for (const Found& file : found) {
    std::string hostPath = HostJoin(directory, file.hostName);
    if (IsOpen(services, parts.directoryText + UpperAscii(file.hostName), hostPath)) {
      FatalError(kErrFileAlreadyOpen);
    }
    // Read-only is checked here: the host would let its owner or root
    // delete the file.
    if (!file.info.isWritable) FatalError(kErrPathAccess);
    int result = services.host->Unlink(hostPath);
    if (result < 0) FailWith(HostOperation::Delete, ErrorOf(result));
  }
}

void RenameFile(Services& services, const Text& oldPath, const Text& newPath) {
  const FileActivityScope activity(services, FileVerb::Renaming, oldPath, &newPath);
  NormalizedPath newNormalized = NormalizePath(services, newPath);
  NormalizedPath oldNormalized = NormalizePath(services, oldPath);
  if (newNormalized.isPattern || oldNormalized.isPattern) FatalError(kErrBadFileName);
  DosPathParts oldParts = SplitDosPath(oldNormalized.dos);
  DosPathParts newParts = SplitDosPath(newNormalized.dos);
  if (oldParts.drive != newParts.drive) FatalError(kErrRenameAcrossDisks);

  HostTarget from = LocateFile(services, oldNormalized);
  if (from.lookupError < 0) FailWith(HostOperation::LookUp, ErrorOf(from.lookupError));
  if (from.device != DeviceKind::None) FatalError(kErrIllegalCall);
  if (oldParts.name.empty() || !from.exists) FatalError(kErrFileNotFound);
  if (IsOpen(services, oldNormalized.dos, from.path)) FatalError(kErrFileAlreadyOpen);

  HostTarget to = LocateFile(services, newNormalized);
  if (to.lookupError < 0) FailWith(HostOperation::LookUp, ErrorOf(to.lookupError));
  if (to.device != DeviceKind::None) FatalError(kErrIllegalCall);
  // The host would replace an existing file without a word.
  if (to.exists) FatalError(kErrFileExists);

  int result = services.host->Rename(from.path, NewHostPath(to, newParts));
  if (result < 0) FailWith(HostOperation::Rename, ErrorOf(result));
}

void PlaceBesideFinalFile(Services& services, const Text& path, const Text& besidePath) {
  const NormalizedPath normalized = NormalizePath(services, path);
  const NormalizedPath beside = NormalizePath(services, besidePath);
  if (normalized.isPattern || beside.isPattern) FatalError(kErrBadFileName);
  const HostTarget target = LocateFile(services, normalized);
  if (target.lookupError < 0 || !target.exists || target.device != DeviceKind::None) return;
  std::string final;
  const int resolved = services.host->FinalPath(target.path, &final);
  if (resolved < 0) FailWith(HostOperation::Status, ErrorOf(resolved));
  if (final == target.path) return;
  const std::size_t slash = final.find_last_of('/');
  services.files.placedBeside[beside.dos] = slash == std::string::npos ? "."
                                            : slash == 0               ? "/"
                                                                       : final.substr(0, slash);
}

namespace {

std::string HostDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool HasNoHardLinks(int result) {
  const HostError error = ErrorOf(result);
  return error == HostError::NotPermitted || error == HostError::NotSupported ||
         error == HostError::TooManyLinks;
}

// Gives an open file the owner, group and permissions of `old`: the
// superuser sets all three, another user the permissions and, where it
// belongs to it, the group. The owner and group come first, so that the
// permissions are never wider than the old file's for anyone.
void TakeOwnershipOf(Host& host, int fd, const FileInfo& old) {
  if (host.EffectiveUser() == 0) {
    const int owned = host.SetOwner(fd, old.owner, old.group);
    if (owned < 0) FailWith(HostOperation::Replace, ErrorOf(owned));
  } else {
    const int owned = host.SetOwner(fd, Host::kKeep, old.group);
    if (owned < 0 && ErrorOf(owned) != HostError::NotPermitted) {
      FailWith(HostOperation::Replace, ErrorOf(owned));
    }
  }
  const int permitted = host.SetPermissions(fd, old.permissions);
  if (permitted < 0) FailWith(HostOperation::Replace, ErrorOf(permitted));
}

// Whether the file at `hostPath` is still the one the run read, to its last
// byte.
bool IsUnchanged(Host& host, const std::string& hostPath, const FileIdentity& asRead,
                 FileInfo* now) {
  const int result = host.Stat(hostPath, now);
  if (result < 0) {
    if (IsAbsence(ErrorOf(result))) return false;
    FailWith(HostOperation::Status, ErrorOf(result));
  }
  return now->device == asRead.device && now->inode == asRead.inode && now->size == asRead.size;
}

// Copies `from` to the new file `to`, with the owner, group and permissions
// of `old`, and flushes it to disk. A copy that fails is removed again.
void CopyFlushed(Host& host, const std::string& from, const std::string& to, const FileInfo& old) {
  const int in = host.Open(from, OpenMode::Reading());
  if (in < 0) FailWith(HostOperation::Replace, ErrorOf(in));
  OpenMode creating = OpenMode::Writing();
  creating.creation = OpenMode::Creation::New;
  creating.ownerOnly = true;
  const int out = host.Open(to, creating);
  if (out < 0) {
    host.Close(in);
    FailWith(HostOperation::Replace, ErrorOf(out));
  }
  auto fail = [&](ErrorNumber number) {
    host.Close(in);
    host.Close(out);
    host.Unlink(to);
    FatalError(number);
  };
  std::vector<char> block(64 * 1024);
  for (;;) {
    const std::int64_t got = host.Read(in, block.data(), block.size());
    if (got < 0) fail(ErrorNumberFor(HostOperation::Transfer, ErrorOf(got)));
    if (got == 0) break;
    std::int64_t done = 0;
    while (done < got) {
      const std::int64_t put =
          host.Write(out, block.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) fail(ErrorNumberFor(HostOperation::Transfer, ErrorOf(put)));
      if (put == 0) fail(kErrDiskFull);
      done += put;
    }
  }
  try {
    TakeOwnershipOf(host, out, old);
  } catch (const FatalErrorSignal& failure) {
    fail(failure.number());
  }
  const int synced = host.Sync(out);
  if (synced < 0) fail(ErrorNumberFor(HostOperation::Flush, ErrorOf(synced)));
  host.Close(in);
  const int closed = host.Close(out);
  if (closed < 0) {
    host.Unlink(to);
    FailWith(HostOperation::Flush, ErrorOf(closed));
  }
}

}  // namespace

void ReplaceKeepingBackup(Services& services, const Text& dataPath, const Text& newPath,
                          const Text& backupPath, const FileIdentity& asRead) {
  const FileActivityScope activity(services, FileVerb::Replacing, dataPath, &newPath, &backupPath);
  NormalizedPath dataNormalized = NormalizePath(services, dataPath);
  NormalizedPath newNormalized = NormalizePath(services, newPath);
  NormalizedPath backupNormalized = NormalizePath(services, backupPath);
  if (dataNormalized.isPattern || newNormalized.isPattern || backupNormalized.isPattern) {
    FatalError(kErrBadFileName);
  }
  DosPathParts dataParts = SplitDosPath(dataNormalized.dos);
  DosPathParts newParts = SplitDosPath(newNormalized.dos);
  DosPathParts backupParts = SplitDosPath(backupNormalized.dos);
  if (dataParts.drive != newParts.drive || dataParts.drive != backupParts.drive) {
    FatalError(kErrRenameAcrossDisks);
  }

  auto existing = [&](const NormalizedPath& path, const DosPathParts& parts) {
    HostTarget target = LocateFile(services, path);
    if (target.lookupError < 0) FailWith(HostOperation::LookUp, ErrorOf(target.lookupError));
    if (target.device != DeviceKind::None) FatalError(kErrIllegalCall);
    if (parts.name.empty() || !target.exists) FatalError(kErrFileNotFound);
    if (IsOpen(services, path.dos, target.path)) FatalError(kErrFileAlreadyOpen);
    return target;
  };
  HostTarget data = existing(dataNormalized, dataParts);
  HostTarget fresh = existing(newNormalized, newParts);
  HostTarget backup = LocateFile(services, backupNormalized);
  if (backup.lookupError < 0) FailWith(HostOperation::LookUp, ErrorOf(backup.lookupError));
  if (backup.device != DeviceKind::None) FatalError(kErrIllegalCall);
  if (backupParts.name.empty() || backup.exists) FatalError(kErrFileExists);
  const std::string backupHostPath = NewHostPath(backup, backupParts);

  Host& host = *services.host;

  // The file the data file's name finally names: a symbolic link stays, and
  // the file it names is replaced.
  std::string target;
  const int resolved = host.FinalPath(data.path, &target);
  if (resolved < 0) FailWith(HostOperation::Status, ErrorOf(resolved));
  const bool isLink = target != data.path;

  // Another program may have changed the data file since the run read it:
  // then nothing is swapped, and the work is given up.
  auto giveUpUnlessUnchanged = [&](FileInfo* old) {
    if (IsUnchanged(host, target, asRead, old)) return;
    host.Unlink(fresh.path);
    FatalError(kErrPermissionDenied);
  };
  FileInfo old;
  giveUpUnlessUnchanged(&old);

  // 1. The new contents on the disk, with the old file's owner, group and
  // permissions.
  int fd = host.Open(fresh.path, OpenMode::Reading());
  if (fd < 0) FailWith(HostOperation::Replace, ErrorOf(fd));
  try {
    TakeOwnershipOf(host, fd, old);
  } catch (const FatalErrorSignal&) {
    host.Close(fd);
    throw;
  }
  int synced = host.Sync(fd);
  int closed = host.Close(fd);
  if (synced < 0) FailWith(HostOperation::Flush, ErrorOf(synced));
  if (closed < 0) FailWith(HostOperation::Flush, ErrorOf(closed));

  // 2. The old contents under the backup name as well; 3. the new file in
  // the place of the old one, in one step. The last look at the data file
  // comes right before.
  giveUpUnlessUnchanged(&old);
  int linked = host.Link(target, backupHostPath);
  if (linked == 0) {
    int renamed = host.Rename(fresh.path, target);
    if (renamed < 0) FailWith(HostOperation::Replace, ErrorOf(renamed));
  } else if (HasNoHardLinks(linked) && !isLink) {
    // Without hard links: the two renames.
    int renamed = host.Rename(data.path, backupHostPath);
    if (renamed < 0) FailWith(HostOperation::Replace, ErrorOf(renamed));
    renamed = host.Rename(fresh.path, data.path);
    if (renamed < 0) FailWith(HostOperation::Replace, ErrorOf(renamed));
  } else if (HasNoHardLinks(linked) || ErrorOf(linked) == HostError::CrossDevice) {
    // The file behind a link on another file system, or one without hard
    // links: the backup is a copy, on the disk before the swap.
    CopyFlushed(host, target, backupHostPath, old);
    int renamed = host.Rename(fresh.path, target);
    if (renamed < 0) FailWith(HostOperation::Replace, ErrorOf(renamed));
  } else {
    FailWith(HostOperation::Replace, ErrorOf(linked));
  }

  // 4. The directory entries on the disk.
  std::set<std::string> directories = {data.directory, fresh.directory, backup.directory,
                                       HostDirectoryOf(target)};
  for (const std::string& directory : directories) {
    int result = host.SyncDirectory(directory);
    if (result < 0) FailWith(HostOperation::Flush, ErrorOf(result));
  }
}

bool IsUnchangedSinceRead(Services& services, const Text& path, const FileIdentity& asRead) {
  const NormalizedPath normalized = NormalizePath(services, path);
  const HostTarget target = LocateFile(services, normalized);
  if (target.lookupError < 0 && !IsAbsence(ErrorOf(target.lookupError))) {
    FailWith(HostOperation::Status, ErrorOf(target.lookupError));
  }
  if (target.lookupError < 0 || !target.exists || target.device != DeviceKind::None) return false;
  std::string final;
  const int resolved = services.host->FinalPath(target.path, &final);
  if (resolved < 0) FailWith(HostOperation::Status, ErrorOf(resolved));
  FileInfo now;
  return IsUnchanged(*services.host, final, asRead, &now);
}

}  // namespace tlv
