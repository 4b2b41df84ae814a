// The crash-safe replacement of a file with a backup kept: the new file
// takes the old one's owner, group and permissions and is flushed, the old
// file is linked (or copied) to the backup name, and the new file is renamed
// over the old one in one step, a symbolic link left as it is.
#include "dos/replace.h"

#include <set>
#include <string>
#include <vector>

#include "dos/dos_context.h"
#include "dos/file_access.h"
#include "dos/file_activity.h"
#include "dos/file_hold.h"
#include "dos/file_table.h"
#include "dos/host_errors.h"
#include "dos/lookup.h"
#include "dos/paths.h"
#include "host/host_file.h"
#include "runtime/failure.h"

namespace tlv {

void PlaceBesideFinalFile(DosContext& dos, const Text& path, const Text& besidePath) {
  const NormalizedPath normalized = NormalizePath(dos, path);
  const NormalizedPath beside = NormalizePath(dos, besidePath);
  if (normalized.isPattern || beside.isPattern) Fail(dos, kErrBadFileName);
  const HostTarget target = LocateFile(dos, normalized);
  if (target.lookupError < 0 || !target.exists || target.device != DeviceKind::None) return;
  std::string final;
  const int resolved = dos.host->FinalPath(target.path, &final);
  if (resolved < 0) FailWith(dos, HostOperation::Status, ErrorOf(resolved));
  if (final == target.path) return;
  dos.files.placedBeside[beside.dos] = HostDirectoryOf(final);
}

namespace {

bool HasNoHardLinks(int result) {
  const HostError error = ErrorOf(result);
  return error == HostError::NotPermitted || error == HostError::NotSupported ||
         error == HostError::TooManyLinks;
}

// Whether an attribute that could not be set may be left out: those of the
// security namespace (a security label, file capabilities) are carried
// where the host lets the run set them.
bool MayBeLeftOut(const std::string& name, HostError error) {
  return name.rfind("security.", 0) == 0 &&
         (error == HostError::NotPermitted || error == HostError::AccessDenied);
}

// Gives the open file `fd` (the DOS path `newPath`) every attribute of the
// file at `oldHostPath` (`oldPath`): its access control list and extended
// attributes. A file system without them has none to give.
void CarryAttributes(DosContext& dos, int fd, const std::string& oldHostPath, const Text& oldPath,
                     const Text& newPath) {
  Host& host = *dos.host;
  std::vector<std::string> names;
  const int listed = host.ListAttributes(oldHostPath, &names);
  if (ErrorOf(listed) == HostError::NotSupported) return;
  if (listed < 0) FailWith(dos, HostOperation::Attributes, ErrorOf(listed));
  for (const std::string& name : names) {
    const FileOperation activity(dos, FileVerb::CarryingAttribute, newPath, &oldPath, &name);
    std::string value;
    const int got = host.GetAttribute(oldHostPath, name, &value);
    if (got < 0) FailWith(dos, HostOperation::Attributes, ErrorOf(got));
    const int set = host.SetAttribute(fd, name, value);
    if (set < 0 && !MayBeLeftOut(name, ErrorOf(set))) {
      FailWith(dos, HostOperation::Attributes, ErrorOf(set));
    }
  }
}

// Gives an open file (`newPath`) the owner, group, attributes and
// permissions of the file at `oldHostPath` (`oldPath`, whose status is
// `old`): the superuser sets all, another user the attributes it may, the
// permissions and, where it belongs to it, the group. The owner and group
// come first (a change of owner clears some attributes), the permissions
// last, so that they are never wider than the old file's for anyone: its
// access control list narrows what the group bits would give.
void TakeOwnershipOf(DosContext& dos, int fd, const FileInfo& old, const std::string& oldHostPath,
                     const Text& oldPath, const Text& newPath) {
  Host& host = *dos.host;
  if (host.EffectiveUser() == 0) {
    const int owned = host.SetOwner(fd, old.owner, old.group);
    if (owned < 0) FailWith(dos, HostOperation::Replace, ErrorOf(owned));
  } else {
    const int owned = host.SetOwner(fd, Host::kKeep, old.group);
    if (owned < 0 && ErrorOf(owned) != HostError::NotPermitted) {
      FailWith(dos, HostOperation::Replace, ErrorOf(owned));
    }
  }
  CarryAttributes(dos, fd, oldHostPath, oldPath, newPath);
  const int permitted = host.SetPermissions(fd, old.permissions);
  if (permitted < 0) FailWith(dos, HostOperation::Replace, ErrorOf(permitted));
}

// Whether the file at `hostPath` is still the one the run read, to its last
// byte.
bool IsUnchanged(DosContext& dos, const std::string& hostPath, const FileIdentity& asRead,
                 FileInfo* now) {
  const int result = dos.host->Stat(hostPath, now);
  if (result < 0) {
    if (IsAbsence(ErrorOf(result))) return false;
    FailWith(dos, HostOperation::Status, ErrorOf(result));
  }
  return now->device == asRead.device && now->inode == asRead.inode && now->size == asRead.size;
}

// Copies `from` (`fromPath`) to the new file `to` (`toPath`), with the
// owner, group, attributes and permissions of `old`, and flushes it to disk.
// A copy that fails is removed again.
void CopyFlushed(DosContext& dos, const std::string& from, const std::string& to,
                 const FileInfo& old, const Text& fromPath, const Text& toPath) {
  Host& host = *dos.host;
  HostFile in(host, host.Open(from, OpenMode::Reading()));
  if (in.fd() < 0) FailWith(dos, HostOperation::Replace, ErrorOf(in.fd()));
  OpenMode creating = OpenMode::Writing();
  creating.creation = OpenMode::Creation::New;
  creating.ownerOnly = true;
  HostFile out(host, host.Open(to, creating));
  if (out.fd() < 0) FailWith(dos, HostOperation::Replace, ErrorOf(out.fd()));
  auto fail = [&](ErrorNumber number, HostError cause) {
    in.Close();
    out.Close();
    host.Unlink(to);
    Fail(dos, number, cause);
  };
  // Written in the pieces the work file is written in, for the same reason.
  std::vector<char> block(kWriteBufferSize);
  for (;;) {
    const std::int64_t got = host.Read(in.fd(), block.data(), block.size());
    if (got < 0) fail(ErrorNumberFor(HostOperation::Transfer, ErrorOf(got)), ErrorOf(got));
    if (got == 0) break;
    std::int64_t done = 0;
    while (done < got) {
      const std::int64_t put =
          host.Write(out.fd(), block.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) fail(ErrorNumberFor(HostOperation::Transfer, ErrorOf(put)), ErrorOf(put));
      if (put == 0) fail(kErrDiskFull, HostError::None);
      done += put;
    }
  }
  try {
    TakeOwnershipOf(dos, out.fd(), old, from, fromPath, toPath);
  } catch (const FatalErrorSignal& failure) {
    // Noted already, with its cause.
    fail(failure.number(), HostError::None);
  }
  const int synced = host.Sync(out.fd());
  if (synced < 0) fail(ErrorNumberFor(HostOperation::Flush, ErrorOf(synced)), ErrorOf(synced));
  in.Close();
  const int closed = out.Close();
  if (closed < 0) {
    host.Unlink(to);
    FailWith(dos, HostOperation::Flush, ErrorOf(closed));
  }
}

}  // namespace

void ReplaceKeepingBackup(DosContext& dos, const Text& dataPath, const Text& newPath,
                          const Text& backupPath, const FileIdentity& asRead) {
  const FileOperation activity(dos, FileVerb::Replacing, dataPath, &newPath, &backupPath);
  NormalizedPath dataNormalized = NormalizePath(dos, dataPath);
  NormalizedPath newNormalized = NormalizePath(dos, newPath);
  NormalizedPath backupNormalized = NormalizePath(dos, backupPath);
  if (dataNormalized.isPattern || newNormalized.isPattern || backupNormalized.isPattern) {
    Fail(dos, kErrBadFileName);
  }
  DosPathParts dataParts = SplitDosPath(dataNormalized.dos);
  DosPathParts newParts = SplitDosPath(newNormalized.dos);
  DosPathParts backupParts = SplitDosPath(backupNormalized.dos);
  if (dataParts.drive != newParts.drive || dataParts.drive != backupParts.drive) {
    Fail(dos, kErrRenameAcrossDisks);
  }

  auto existing = [&](const NormalizedPath& path, const DosPathParts& parts) {
    HostTarget target = LocateFile(dos, path);
    if (target.lookupError < 0) FailWith(dos, HostOperation::LookUp, ErrorOf(target.lookupError));
    if (target.device != DeviceKind::None) Fail(dos, kErrIllegalCall);
    if (parts.name.empty()) Fail(dos, kErrFileNotFound);
    if (!target.exists) Fail(dos, kErrFileNotFound, HostError::NotFound);
    if (IsOpen(dos, path.dos, target.path)) Fail(dos, kErrFileAlreadyOpen);
    return target;
  };
  HostTarget data = existing(dataNormalized, dataParts);
  HostTarget fresh = existing(newNormalized, newParts);
  HostTarget backup = LocateFile(dos, backupNormalized);
  if (backup.lookupError < 0) FailWith(dos, HostOperation::LookUp, ErrorOf(backup.lookupError));
  if (backup.device != DeviceKind::None) Fail(dos, kErrIllegalCall);
  if (backupParts.name.empty() || backup.exists) Fail(dos, kErrFileExists);
  const std::string backupHostPath = NewHostPath(backup, backupParts);

  Host& host = *dos.host;

  // The file the data file's name finally names: a symbolic link stays, and
  // the file it names is replaced.
  std::string target;
  const int resolved = host.FinalPath(data.path, &target);
  if (resolved < 0) FailWith(dos, HostOperation::Status, ErrorOf(resolved));
  const bool isLink = target != data.path;

  // Another program may have changed the data file since the run read it:
  // then nothing is swapped, and the work is given up.
  auto giveUpUnlessUnchanged = [&](FileInfo* old) {
    if (IsUnchanged(dos, target, asRead, old)) return;
    const FileOperation changed(dos, FileVerb::FoundChanged, dataPath);
    host.Unlink(fresh.path);
    Fail(dos, kErrPermissionDenied);
  };
  FileInfo old;
  giveUpUnlessUnchanged(&old);

  // 1. The new contents on the disk, with the old file's owner, group,
  // attributes and permissions.
  HostFile freshFile(host, host.Open(fresh.path, OpenMode::Reading()));
  if (freshFile.fd() < 0) FailWith(dos, HostOperation::Replace, ErrorOf(freshFile.fd()));
  TakeOwnershipOf(dos, freshFile.fd(), old, target, dataPath, newPath);
  int synced = host.Sync(freshFile.fd());
  int closed = freshFile.Close();
  if (synced < 0) FailWith(dos, HostOperation::Flush, ErrorOf(synced));
  if (closed < 0) FailWith(dos, HostOperation::Flush, ErrorOf(closed));

  // 2. The old contents under the backup name as well; 3. the new file in
  // the place of the old one, in one step. The last look at the data file
  // comes right before.
  giveUpUnlessUnchanged(&old);
  // A host that cannot put a file in the place of an open one: the run's
  // hold on the data file goes now (a run that takes it over in this moment
  // finds the file replaced before it changes anything).
  if (!host.Layout().replacesOpenFiles) ReleaseHoldOn(dos, target);
  int linked = host.Link(target, backupHostPath);
  if (linked == 0) {
    int renamed = host.Rename(fresh.path, target);
    if (renamed < 0) FailWith(dos, HostOperation::Replace, ErrorOf(renamed));
  } else if (HasNoHardLinks(linked) && !isLink) {
    // Without hard links: the two renames.
    int renamed = host.Rename(data.path, backupHostPath);
    if (renamed < 0) FailWith(dos, HostOperation::Replace, ErrorOf(renamed));
    renamed = host.Rename(fresh.path, data.path);
    if (renamed < 0) FailWith(dos, HostOperation::Replace, ErrorOf(renamed));
  } else if (HasNoHardLinks(linked) || ErrorOf(linked) == HostError::CrossDevice) {
    // The file behind a link on another file system, or one without hard
    // links: the backup is a copy, on the disk before the swap.
    CopyFlushed(dos, target, backupHostPath, old, dataPath, backupPath);
    int renamed = host.Rename(fresh.path, target);
    if (renamed < 0) FailWith(dos, HostOperation::Replace, ErrorOf(renamed));
  } else {
    FailWith(dos, HostOperation::Replace, ErrorOf(linked));
  }

  // 4. The directory entries on the disk.
  std::set<std::string> directories = {data.directory, fresh.directory, backup.directory,
                                       HostDirectoryOf(target)};
  for (const std::string& directory : directories) {
    int result = host.SyncDirectory(directory);
    if (result < 0) FailWith(dos, HostOperation::Flush, ErrorOf(result));
  }
}

bool IsUnchangedSinceRead(DosContext& dos, const Text& path, const FileIdentity& asRead) {
  const NormalizedPath normalized = NormalizePath(dos, path);
  const HostTarget target = LocateFile(dos, normalized);
  if (target.lookupError < 0 && !IsAbsence(ErrorOf(target.lookupError))) {
    FailWith(dos, HostOperation::Status, ErrorOf(target.lookupError));
  }
  if (target.lookupError < 0 || !target.exists || target.device != DeviceKind::None) return false;
  std::string final;
  const int resolved = dos.host->FinalPath(target.path, &final);
  if (resolved < 0) FailWith(dos, HostOperation::Status, ErrorOf(resolved));
  FileInfo now;
  return IsUnchanged(dos, final, asRead, &now);
}

}  // namespace tlv
