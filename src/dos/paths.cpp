// DOS paths: normalization, and the operations on names: the existence
// test, delete and rename.
#include "dos/paths.h"

#include <string>
#include <utility>
#include <vector>

#include "dos/dos_context.h"
#include "dos/file_activity.h"
#include "dos/host_errors.h"
#include "dos/lookup.h"
#include "runtime/failure.h"

namespace tlv {

namespace {

constexpr std::size_t kMaxPathLength = 129;

}  // namespace

namespace {

constexpr std::size_t kRootLength = 3;  // "C:\"

// The drive a path text names (or the current one), which must exist;
// *pos is left after the drive letter and colon.
int DriveOfPath(DosContext& dos, const Text& pathText, std::size_t* pos) {
  const Drives& drives = dos.drives;
  int drive = drives.currentDrive;
  *pos = 0;
  if (pathText.size() >= 2 && pathText[1] == ':') {
    char letter = UpperChar(pathText[0]);
    if (letter < 'A' || letter > 'Z') Fail(dos, kErrDeviceUnavailable);
    drive = letter - 'A';
    *pos = 2;
  }
  if (drive < 0 || drive > 25) Fail(dos, kErrDeviceUnavailable);
  const std::string& root = drives.hostRoot[static_cast<std::size_t>(drive)];
  FileInfo rootInfo;
  const int probe = root.empty() ? Failed(HostError::NotFound) : dos.host->Stat(root, &rootInfo);
  // A drive whose directory is not there does not exist; one that cannot be
  // reached for another reason (an I/O error) is a failing device.
  if (probe < 0) FailWith(dos, HostOperation::ProbeDrive, ErrorOf(probe));
  if (!rootInfo.isDirectory) Fail(dos, kErrDeviceUnavailable);
  return drive;
}

// A normalized path as it is built up: the text so far, and where the part
// that the path text adds begins (wildcards count only there).
struct PathBuilder {
  std::string out;
  std::size_t ownStart = 0;

  // Removes the last component (`out` ends in a separator); ".." at the
  // root is refused.
  void DropLastComponent() {
    if (out.size() <= kRootLength) FatalError(kErrBadFileName);
    std::size_t previous = out.find_last_of("\\/", out.size() - 2);
    out.resize(previous + 1);
    if (out.size() < ownStart) ownStart = out.size();
  }
  // After a final "." or "..", the path names the directory itself.
  void DropTrailingSeparator() {
    if (out.size() > kRootLength) out.pop_back();
    if (out.size() < ownStart) ownStart = out.size();
  }
};

// From the root, or from the drive's current directory, whose host
// names are taken as they are.
void StartPath(const Drives& drives, int drive, const Text& pathText, std::size_t* pos,
               PathBuilder* path) {
  path->out += static_cast<char>('A' + drive);
  path->out += ':';
  if (*pos < pathText.size() && IsSeparator(pathText[*pos])) {
    path->out += pathText[(*pos)++];
  } else {
    path->out += '\\';
    const std::string& current = drives.currentDirectory[static_cast<std::size_t>(drive)];
    if (!current.empty()) {
      path->out += current;
      path->out += '\\';
    }
  }
  path->ownStart = path->out.size();
}

// One component as its characters come: shaped into 8.3, a "." or ".."
// recognized, refused characters and dots refused.
class ComponentShaper {
 public:
  bool empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }
  bool IsDot() const { return leadingDots_ && text_ == "."; }
  bool IsDotDot() const { return leadingDots_ && text_ == ".."; }

  void Add(char c) {
    if (IsRefused(c)) FatalError(kErrBadFileName);
    if (c == '.') {
      AddDot();
      return;
    }
    if (leadingDots_) FatalError(kErrBadFileName);
    if (!dotSeen_) {
      // A ninth name character starts the extension.
      if (nameLength_ == 8) {
        text_ += '.';
        dotSeen_ = true;
        text_ += c;
        extensionLength_ = 1;
      } else {
        text_ += c;
        ++nameLength_;
      }
    } else if (extensionLength_ < 3) {
      // Characters of an extension after its third are dropped.
      text_ += c;
      ++extensionLength_;
    }
  }

  void Clear() { *this = ComponentShaper(); }

 private:
  // A "." once after the name, or the dots of "." and ".."; any other is
  // refused.
  void AddDot() {
    if (text_.empty() || leadingDots_) {
      leadingDots_ = true;
      text_ += '.';
      if (text_.size() > 2) FatalError(kErrBadFileName);
    } else if (dotSeen_) {
      FatalError(kErrBadFileName);
    } else {
      dotSeen_ = true;
      text_ += '.';
    }
  }

  std::string text_;
  bool dotSeen_ = false;
  bool leadingDots_ = false;
  int nameLength_ = 0;
  int extensionLength_ = 0;
};

// The characters one by one, shaped into 8.3 components; "."
// removed, ".." removed with the component before it.
void AddComponents(const Text& pathText, std::size_t pos, PathBuilder* path) {
  ComponentShaper component;
  for (std::size_t i = pos; i <= pathText.size(); ++i) {
    const bool end = i == pathText.size();
    const char c = end ? '\0' : UpperChar(pathText[i]);
    if (!end && !IsSeparator(c)) {
      component.Add(c);
      continue;
    }
    if (component.IsDot()) {
      if (end) path->DropTrailingSeparator();
    } else if (component.IsDotDot()) {
      path->DropLastComponent();
      if (end) path->DropTrailingSeparator();
    } else {
      path->out += component.text();
      if (!end) path->out += c;
    }
    component.Clear();
  }
}

}  // namespace

std::optional<NormalizedPath> NormalizeQuietly(DosContext& dos, const Text& pathText) {
  // A refusal here is an answer, not a failure of the operation under way.
  struct OutsideOperation {
    explicit OutsideOperation(FileActivity& activity)
        : activity(activity), current(std::exchange(activity.current, nullptr)) {}
    ~OutsideOperation() { activity.current = current; }
    OutsideOperation(const OutsideOperation&) = delete;
    OutsideOperation& operator=(const OutsideOperation&) = delete;
    FileActivity& activity;
    const FileOperation* current;
  } outside(dos.activity);
  try {
    return NormalizePath(dos, pathText);
  } catch (const FatalErrorSignal&) {
    return std::nullopt;
  }
}

NormalizedPath NormalizePath(DosContext& dos, const Text& pathText) {
  std::size_t pos = 0;
  const int drive = DriveOfPath(dos, pathText, &pos);
  PathBuilder path;
  try {
    StartPath(dos.drives, drive, pathText, &pos, &path);
    AddComponents(pathText, pos, &path);
  } catch (const FatalErrorSignal& refused) {
    // A name the path's own rules refuse: raised for the operation under way.
    Fail(dos, refused.number());
  }

  // The length.
  if (path.out.size() > kMaxPathLength) Fail(dos, kErrBadFileName);

  NormalizedPath result;
  result.isPattern = HasWildcard(path.out.substr(path.ownStart));
  result.dos = std::move(path.out);
  return result;
}

Text FindFirstName(DosContext& dos, const Text& path) {
  const FileOperation activity(dos, FileVerb::LookingFor, path);
  NormalizedPath normalized = NormalizePath(dos, path);
  DosPathParts parts = SplitDosPath(normalized.dos);
  std::string pattern = parts.name.empty() ? std::string("*.*") : parts.name;
  // Nothing found, for whatever reason, is the empty text; only a failing
  // device ends the run.
  auto nothing = [&](int error) {
    if (IsDeviceFailure(ErrorOf(error))) FailWith(dos, HostOperation::Status, ErrorOf(error));
    return Text();
  };
  std::string directory;
  int resolved = ResolveDirectory(dos, parts, &directory);
  if (resolved < 0) return nothing(resolved);
  DirectoryLookup lookup(*dos.host, directory);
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

void DeleteFile(DosContext& dos, const Text& path) {
  const FileOperation activity(dos, FileVerb::Deleting, path);
  NormalizedPath normalized = NormalizePath(dos, path);
  DosPathParts parts = SplitDosPath(normalized.dos);
  if (parts.name.empty()) Fail(dos, kErrFileNotFound);
  // Nothing found, for whatever reason, is 53; a failing device has its
  // own number.
  auto nothing = [&](int error) {
    if (IsDeviceFailure(ErrorOf(error))) FailWith(dos, HostOperation::Status, ErrorOf(error));
    Fail(dos, kErrFileNotFound, error < 0 ? ErrorOf(error) : HostError::NotFound);
  };
  std::string directory;
  int resolved = ResolveDirectory(dos, parts, &directory);
  if (resolved < 0) nothing(resolved);

  struct Found {
    std::string hostName;
    FileInfo info;
  };
  std::vector<Found> found;
  DirectoryLookup lookup(*dos.host, directory);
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
    if (IsOpen(dos, parts.directoryText + UpperAscii(file.hostName), hostPath)) {
      Fail(dos, kErrFileAlreadyOpen);
    }
    // Read-only is checked here: the host would let its owner or root
    // delete the file.
    if (!file.info.isWritable) Fail(dos, kErrPathAccess);
    int result = dos.host->Unlink(hostPath);
    if (result < 0) FailWith(dos, HostOperation::Delete, ErrorOf(result));
  }
}

void RenameFile(DosContext& dos, const Text& oldPath, const Text& newPath) {
  const FileOperation activity(dos, FileVerb::Renaming, oldPath, &newPath);
  NormalizedPath newNormalized = NormalizePath(dos, newPath);
  NormalizedPath oldNormalized = NormalizePath(dos, oldPath);
  if (newNormalized.isPattern || oldNormalized.isPattern) Fail(dos, kErrBadFileName);
  DosPathParts oldParts = SplitDosPath(oldNormalized.dos);
  DosPathParts newParts = SplitDosPath(newNormalized.dos);
  if (oldParts.drive != newParts.drive) Fail(dos, kErrRenameAcrossDisks);

  HostTarget from = LocateFile(dos, oldNormalized);
  if (from.lookupError < 0) FailWith(dos, HostOperation::LookUp, ErrorOf(from.lookupError));
  if (from.device != DeviceKind::None) Fail(dos, kErrIllegalCall);
  if (oldParts.name.empty()) Fail(dos, kErrFileNotFound);
  if (!from.exists) Fail(dos, kErrFileNotFound, HostError::NotFound);
  if (IsOpen(dos, oldNormalized.dos, from.path)) Fail(dos, kErrFileAlreadyOpen);

  HostTarget to = LocateFile(dos, newNormalized);
  if (to.lookupError < 0) FailWith(dos, HostOperation::LookUp, ErrorOf(to.lookupError));
  if (to.device != DeviceKind::None) Fail(dos, kErrIllegalCall);
  // The host would replace an existing file without a word.
  if (to.exists) Fail(dos, kErrFileExists);

  int result = dos.host->Rename(from.path, NewHostPath(to, newParts));
  if (result < 0) FailWith(dos, HostOperation::Rename, ErrorOf(result));
}

}  // namespace tlv
