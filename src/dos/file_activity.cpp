// What the file layer was doing when a run failed: the operations under way,
// the failures they raise, and the lines for standard error.
#include "dos/file_activity.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "dos/dos_context.h"
#include "dos/host_errors.h"
#include "dos/lookup.h"
#include "dos/paths.h"

namespace tlv {

namespace {

const OpenFileRecord* RecordOf(DosContext& dos, int number) {
  const auto it = dos.files.open.find(number);
  return it == dos.files.open.end() ? nullptr : &it->second;
}

// The host path of a normalized DOS path: looked up as far as it exists.
std::string HostPathOfNormalized(DosContext& dos, const Text& path, int depth) {
  NormalizedPath normalized;
  normalized.dos = path;
  const HostTarget target = LocateFile(dos, normalized);
  if (target.lookupError == 0) return target.path;
  const DosPathParts parts = SplitDosPath(path);
  const std::size_t drive = static_cast<std::size_t>(parts.drive);
  if (drive >= dos.drives.hostRoot.size()) return "";
  const std::string& root = dos.drives.hostRoot[drive];
  // A directory of the path cannot be looked up: the path of its parent,
  // then this name as it is.
  Text parent = parts.directoryText;
  while (parent.size() > 3 && (parent.back() == '\\' || parent.back() == '/')) parent.pop_back();
  if (parent.size() <= 3 || depth > 64) {
    std::string rest = path.size() > 3 ? path.substr(3) : std::string();
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    return HostJoin(root, rest);
  }
  return HostJoin(HostPathOfNormalized(dos, parent, depth + 1), parts.name);
}

// The drive a path text names: its letter, or else the current drive.
int DriveOfText(DosContext& dos, const Text& path) {
  if (path.size() >= 2 && path[1] == ':') return UpperChar(path[0]) - 'A';
  return dos.drives.currentDrive;
}

// Whether the host's failure accounts for the number that was raised, so
// that its text is the reason to give.
bool FailureExplains(HostError error, ErrorNumber number) {
  if (error == HostError::None) return false;
  const ErrorNumber mapped = CommonErrorNumber(error);
  if (mapped == 0 || mapped == number) return true;
  if (number == kErrPathNotFound) return IsAbsence(error);
  // A device reports its refusals as I/O failures.
  return number == kErrDeviceIo;
}

std::string TwoDigits(ErrorNumber number) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(number));
  return text;
}

const char* ModeWords(FileMode mode) {
  switch (mode) {
    case FileMode::Output:
      return " for writing";
    case FileMode::Append:
      return " for appending";
    case FileMode::Input:
    case FileMode::Binary:
      break;
  }
  return " for reading";
}

}  // namespace

FileOperation::FileOperation(DosContext& dos, FileVerb verb, const Text& path, const Text* second,
                             const Text* third)
    : dos_(dos), outer_(dos.activity.current), verb_(verb), paths_{&path, second, third} {
  dos_.activity.current = this;
}

FileOperation::FileOperation(DosContext& dos, const Text& path, FileMode mode)
    : dos_(dos),
      outer_(dos.activity.current),
      verb_(FileVerb::Opening),
      mode_(mode),
      paths_{&path, nullptr, nullptr} {
  dos_.activity.current = this;
}

FileOperation::FileOperation(DosContext& dos, FileVerb verb, int fileNumber)
    : dos_(dos), outer_(dos.activity.current), verb_(verb), fileNumber_(fileNumber) {
  if (verb == FileVerb::Closing) {
    if (const OpenFileRecord* record = RecordOf(dos, fileNumber)) {
      closingPath_ = record->path;
      closingHostPath_ = record->hostPath;
    }
  }
  dos_.activity.current = this;
}

FileOperation::~FileOperation() { dos_.activity.current = outer_; }

FileFailureNote FileOperation::Note(ErrorNumber number, HostError cause) const {
  FileFailureNote note;
  note.verb = verb_;
  note.mode = mode_;
  note.hostError = cause;
  note.number = number;
  if (fileNumber_ != 0) {
    if (verb_ == FileVerb::Closing) {
      if (!closingPath_.empty()) {
        note.dosPaths.push_back(closingPath_);
        note.hostPaths.push_back(closingHostPath_);
      }
    } else if (const OpenFileRecord* record = RecordOf(dos_, fileNumber_)) {
      note.dosPaths.push_back(record->path);
      note.hostPaths.push_back(record->hostPath);
    }
    if (note.dosPaths.empty()) {
      note.dosPaths.push_back("file #" + std::to_string(fileNumber_));
      note.hostPaths.emplace_back();
    }
  } else {
    for (const Text* path : paths_) {
      if (path == nullptr) continue;
      note.dosPaths.push_back(*path);
      note.hostPaths.emplace_back();
    }
  }
  return note;
}

void Fail(DosContext& dos, ErrorNumber number, HostError cause) {
  FileActivity& activity = dos.activity;
  if (activity.current != nullptr) {
    ++activity.failures;
    // The innermost operation that the failure leaves is the one to name.
    if (!activity.failure) {
      try {
        activity.failure = activity.current->Note(number, cause);
      } catch (...) {
        // No memory for the note: the line names no file.
      }
    }
  }
  FatalError(number);
}

std::string DescribeHostPath(DosContext& dos, const Text& dosPath) {
  if (dosPath.empty() || dos.host == nullptr) return "";
  try {
    const std::optional<NormalizedPath> normalized = NormalizeQuietly(dos, dosPath);
    return normalized ? HostPathOfNormalized(dos, normalized->dos, 0) : std::string();
  } catch (...) {
    return "";  // no memory to tell it
  }
}

Text DescribeDosPath(DosContext& dos, const Text& dosPath) {
  if (dosPath.empty() || dos.host == nullptr) return dosPath;
  const std::optional<NormalizedPath> normalized = NormalizeQuietly(dos, dosPath);
  return normalized ? normalized->dos : dosPath;
}

std::string DescribeFile(DosContext& dos, const Text& dosPath, const std::string& knownHostPath) {
  // A file number ("file #3") names no path to look up.
  if (dosPath.rfind("file #", 0) == 0) return dosPath;
  std::string host = knownHostPath.empty() ? DescribeHostPath(dos, dosPath) : knownHostPath;
#if defined(_WIN32)
  // The lookup joins names with "/", which Windows takes too; an operator
  // reads and pastes its paths with backslashes.
  std::replace(host.begin(), host.end(), '/', '\\');
#endif
  std::string text = PrintableText(DescribeDosPath(dos, dosPath));
  if (!host.empty()) text += " (" + PrintableText(host) + ")";
  return text;
}

std::string FailureLine(DosContext& dos, ErrorNumber number,
                        const std::optional<FileFailureNote>& note) {
  if (number == 0 && note) number = note->number == 0 ? kErrOutOfMemory : note->number;
  std::string line = "tlvmnt: ";
  line += number >= kErrInternal ? std::string("internal error") : "error " + TwoDigits(number);
  if (!note) return line + ": " + ErrorReason(number);

  auto file = [&](std::size_t i) {
    if (i >= note->dosPaths.size()) return std::string("?");
    return DescribeFile(dos, note->dosPaths[i], note->hostPaths[i]);
  };
  switch (note->verb) {
    case FileVerb::Opening:
      line += " opening " + file(0) + ModeWords(note->mode);
      break;
    case FileVerb::Reading:
      line += " reading " + file(0);
      break;
    case FileVerb::Writing:
      line += " writing " + file(0);
      break;
    case FileVerb::Closing:
      line += " closing " + file(0);
      break;
    case FileVerb::LookingFor:
      line += " looking for " + file(0);
      break;
    case FileVerb::Deleting:
      line += " deleting " + file(0);
      break;
    case FileVerb::Renaming:
      line += " renaming " + file(0) + " to " + file(1);
      break;
    case FileVerb::Replacing:
      line += " replacing " + file(0) + " with " + file(1) + ", keeping the old file as " + file(2);
      break;
    case FileVerb::PreparingDrives:
      line += " preparing the drives";
      break;
    case FileVerb::Holding:
      line += " holding " + file(0) + " for this run";
      break;
    case FileVerb::Rewriting:
      line += " rewriting " + file(0);
      break;
    case FileVerb::CheckingDirectory:
      // The directory a link leads into has no DOS path.
      if (!note->dosPaths.empty() && note->dosPaths[0].empty() && !note->hostPaths.empty()) {
        line += " checking the directory " + PrintableText(note->hostPaths[0]);
      } else {
        line += " checking the directory " + file(0);
      }
      break;
    case FileVerb::CarryingAttribute:
      line += " giving " + file(0) + " the attribute " +
              (note->dosPaths.size() > 2 ? PrintableText(note->dosPaths[2]) : std::string("?")) +
              " of " + file(1);
      break;
    case FileVerb::FoundChanged:
      // Not a host failure: what the run found.
      return line + " replacing " + file(0) +
             ": another program changed it during the run; the work file was deleted and "
             "nothing was changed";
  }
  line += ": ";
  if (!note->finding.empty()) {
    line += note->finding;
  } else if (number == kErrDeviceUnavailable && !note->dosPaths.empty()) {
    line += PrintableText(MissingDriveReason(dos, DriveOfText(dos, note->dosPaths[0])));
  } else if (FailureExplains(note->hostError, number)) {
    line += HostErrorText(note->hostError);
  } else {
    line += ErrorReason(number);
  }
  return line;
}

void FailWithFinding(DosContext& dos, ErrorNumber number, FileVerb verb, const Text& dosPath,
                     const std::string& hostPath, const std::string& finding) {
  FileFailureNote note;
  note.verb = verb;
  note.dosPaths.push_back(dosPath);
  note.hostPaths.push_back(hostPath);
  note.number = number;
  note.finding = finding;
  // The innermost note is the one told: this one, made before the failure
  // leaves any operation.
  dos.activity.failure = std::move(note);
  if (dos.activity.current != nullptr) ++dos.activity.failures;
  FatalError(number);
}

void AddErrorLine(DosContext& dos, const std::string& line) {
  dos.activity.errorLines.push_back(line);
}

}  // namespace tlv
