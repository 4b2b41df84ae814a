// A run started by the superuser takes on the rights of the owner of its
// configuration.
#include "dos/owner_rights.h"

#include "dos/dos_context.h"
#include "dos/file_activity.h"
#include "dos/file_records.h"
#include "dos/host_errors.h"
#include "dos/lookup.h"
#include "runtime/failure.h"

namespace tlv {

void TakeRightsOfOwner(DosContext& dos, int number) {
  Host& host = *dos.host;
  if (host.EffectiveUser() != 0) return;
  OpenFileRecord& record = RecordOrFail(dos, number);
  FileInfo info;
  int result = host.StatFd(record.handle, &info);
  if (result < 0) Fail(dos, TransferErrorNumber(record, result), ErrorOf(result));
  if (info.owner == 0 && !record.isDevice) {
    // The directory that holds the name: whoever may put a file there
    // steers the run as much as the file's owner.
    result = host.Stat(HostDirectoryOf(record.hostPath), &info);
    if (result < 0) FailWith(dos, HostOperation::Status, ErrorOf(result));
  }
  if (info.owner == 0) return;
  result = host.BecomeUser(info.owner, info.group);
  if (result < 0) FailWith(dos, HostOperation::ChangeUser, ErrorOf(result));
}

}  // namespace tlv
