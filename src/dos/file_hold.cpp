// Holding the data file for this run's update (one run at a time), and
// which file an open one is, to find it changed before the swap.
#include "dos/file_hold.h"

#include <algorithm>
#include <string>

#include "dos/dos_context.h"
#include "dos/file_activity.h"
#include "dos/file_records.h"
#include "dos/host_errors.h"
#include "dos/lookup.h"
#include "dos/paths.h"
#include "host/host_file.h"
#include "runtime/failure.h"

namespace tlv {

FileIdentity IdentityAsRead(DosContext& dos, int number) {
  OpenFileRecord& record = RecordOrFail(dos, number);
  FileInfo info;
  const int result = dos.host->StatFd(record.handle, &info);
  if (result < 0) Fail(dos, TransferErrorNumber(record, result), ErrorOf(result));
  FileIdentity identity;
  identity.device = info.device;
  identity.inode = info.inode;
  // Read to its end, the file was as long as what the host handed over;
  // reading that stopped at a byte 26 saw the file as it is now.
  identity.size = record.readToEnd ? record.bytesRead : info.size;
  return identity;
}

void HoldForUpdate(DosContext& dos, const Text& path) {
  const FileOperation activity(dos, FileVerb::Holding, path);
  const NormalizedPath normalized = NormalizePath(dos, path);
  if (normalized.isPattern) Fail(dos, kErrBadFileName);
  // Held once for the whole run, however often it is asked for.
  for (const HeldFile& held : dos.files.held) {
    if (held.path == normalized.dos) return;
  }
  const HostTarget target = LocateFile(dos, normalized);
  if (target.lookupError < 0) {
    if (IsAbsence(ErrorOf(target.lookupError))) {
      Fail(dos, kErrPathNotFound, ErrorOf(target.lookupError));
    }
    FailWith(dos, HostOperation::OpenForReading, ErrorOf(target.lookupError));
  }
  if (target.device != DeviceKind::None) Fail(dos, kErrFileNotFound);
  if (!target.exists) Fail(dos, kErrFileNotFound, HostError::NotFound);
  if (!target.info.isRegular) Fail(dos, kErrPathAccess);

  Host& host = *dos.host;
  std::string final;
  const int resolved = host.FinalPath(target.path, &final);
  if (resolved < 0) FailWith(dos, HostOperation::OpenForReading, ErrorOf(resolved));
  HostFile file(host, host.Open(final, OpenMode::Reading()));
  if (file.fd() < 0) FailWith(dos, HostOperation::OpenForReading, ErrorOf(file.fd()));
  LockOrFail(dos, file.fd(), true);
  // A run that held the file until a moment ago may have put another file in
  // its place: then the lock is on the old one, and the new one is that
  // run's work.
  FileInfo locked;
  FileInfo named;
  int result = host.StatFd(file.fd(), &locked);
  if (result == 0) result = host.Stat(final, &named);
  if (result < 0) FailWith(dos, HostOperation::Status, ErrorOf(result));
  if (locked.device != named.device || locked.inode != named.inode) {
    Fail(dos, kErrPermissionDenied);
  }
  dos.files.held.push_back(HeldFile{normalized.dos, final, file.fd()});
  file.Release();  // held until the end of the run
}

void HoldForUpdateIfPresent(DosContext& dos, const Text& path) {
  if (path.empty()) return;
  const std::optional<NormalizedPath> normalized = NormalizeQuietly(dos, path);
  if (!normalized || normalized->isPattern) return;
  const HostTarget target = LocateFile(dos, *normalized);
  if (target.lookupError < 0 || target.device != DeviceKind::None || !target.exists ||
      !IsOrdinary(target.info)) {
    return;
  }
  HoldForUpdate(dos, path);
}

void ReleaseHoldOn(DosContext& dos, const std::string& hostPath) {
  // The same file may be spelt otherwise where host names are case-blind:
  // it is known by what the host says it is.
  Host& host = *dos.host;
  FileInfo named;
  const bool known = host.Stat(hostPath, &named) == 0;
  std::vector<HeldFile>& held = dos.files.held;
  for (auto it = held.begin(); it != held.end();) {
    FileInfo info;
    const bool same =
        it->hostPath == hostPath || (known && host.StatFd(it->handle, &info) == 0 &&
                                     info.device == named.device && info.inode == named.inode);
    if (same) {
      host.Close(it->handle);
      it = held.erase(it);
    } else {
      ++it;
    }
  }
}

void ReleaseHeldFiles(DosContext& dos) {
  for (const HeldFile& held : dos.files.held) dos.host->Close(held.handle);
  dos.files.held.clear();
}

}  // namespace tlv
