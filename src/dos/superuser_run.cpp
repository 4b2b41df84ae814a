// What a run that stays the superuser checks before it touches a file.
#include "dos/superuser_run.h"

#include <cstdio>
#include <string>

#include "dos/dos_context.h"
#include "dos/file_activity.h"
#include "dos/host_errors.h"
#include "dos/lookup.h"
#include "dos/paths.h"
#include "runtime/failure.h"

namespace tlv {

namespace {

constexpr int kGroupOrOtherWrite = 022;

std::string Octal(int permissions) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(permissions));
  return text;
}

// Ends the run unless `hostDirectory` is the superuser's alone. A directory
// that is not there has no names to plant; what is opened there fails later.
void CheckDirectory(DosContext& dos, const Text& dosDirectory, const std::string& hostDirectory) {
  FileInfo info;
  const int status = dos.host->Stat(hostDirectory, &info);
  if (status < 0 && IsAbsence(ErrorOf(status))) return;
  if (status < 0) FailWith(dos, HostOperation::Status, ErrorOf(status));
  if (!info.isDirectory) return;
  const bool othersWrite = (info.permissions & kGroupOrOtherWrite) != 0;
  if (info.owner == 0 && !othersWrite) return;
  const std::string owner = "user " + std::to_string(info.owner);
  std::string why;
  std::string remedy;
  if (info.owner != 0) {
    why = "it belongs to " + owner;
    remedy = "give TALVERIN.CFG to " + owner + " (chown " + std::to_string(info.owner) +
             "), so that the run takes that user's rights";
  } else {
    why = "it belongs to root, but its group or others may write to it (mode " +
          Octal(info.permissions) + ")";
    remedy =
        "give TALVERIN.CFG to the user who keeps these files, so that the run takes that "
        "user's rights, or let only root write to the directory";
  }
  FailWithFinding(dos, kErrPermissionDenied, FileVerb::CheckingDirectory, dosDirectory,
                  hostDirectory,
                  "the run stays root (TALVERIN.CFG and its directory belong to root) and " + why +
                      ": a link planted there could make root write or read a file that user "
                      "may not; " +
                      remedy);
}

// Where a DOS file path lives on the host; lookupError set, or a device,
// when it cannot be looked up or names no file (never raises).
HostTarget TargetOf(DosContext& dos, const Text& path, Text* dosDirectory) {
  HostTarget target;
  target.lookupError = Failed(HostError::Invalid);
  const std::optional<NormalizedPath> normalized = NormalizeQuietly(dos, path);
  if (!normalized || normalized->isPattern) return target;
  target = LocateFile(dos, *normalized);
  *dosDirectory = SplitDosPath(normalized->dos).directoryText;
  // "C:\DOOR\" is told as "C:\DOOR"; a drive's root keeps its backslash.
  if (dosDirectory->size() > 3) dosDirectory->pop_back();
  return target;
}

}  // namespace

void CheckDirectoriesOfSuperuserRun(DosContext& dos, const std::vector<Text>& paths) {
  if (dos.host->EffectiveUser() != 0) return;
  for (const Text& path : paths) {
    if (path.empty()) continue;
    const FileOperation activity(dos, FileVerb::CheckingDirectory, path);
    Text dosDirectory;
    const HostTarget target = TargetOf(dos, path, &dosDirectory);
    if (target.lookupError < 0 || target.device != DeviceKind::None) continue;
    CheckDirectory(dos, dosDirectory, target.directory);
    if (!target.exists) continue;
    // A link: the file it finally names is read or replaced where it is.
    std::string final;
    const int resolved = dos.host->FinalPath(target.path, &final);
    if (resolved < 0) FailWith(dos, HostOperation::Status, ErrorOf(resolved));
    if (final != target.path) CheckDirectory(dos, Text(), HostDirectoryOf(final));
  }
}

}  // namespace tlv
