// DOS paths: normalization, and the operations on names: the existence
// test, delete and rename.
#include "dos/paths.h"

#include <string>
#include <vector>

#include "dos/file_activity.h"
#include "dos/host_errors.h"
#include "dos/lookup.h"
#include "runtime/failure.h"
#include "runtime/services.h"

namespace tlv {

namespace {

constexpr std::size_t kMaxPathLength = 129;

}  // namespace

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

}  // namespace tlv
