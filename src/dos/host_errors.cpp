#include "dos/host_errors.h"

#include <array>
#include <utility>

#include "dos/file_activity.h"

namespace tlv {

namespace {

using Row = std::pair<HostError, ErrorNumber>;

// What a failure means wherever no operation says otherwise.
constexpr std::array kCommon = {
    Row{HostError::NotFound, kErrFileNotFound},
    Row{HostError::PathNotFound, kErrPathNotFound},
    Row{HostError::LinkLoop, kErrPathNotFound},
    Row{HostError::AccessDenied, kErrPathAccess},
    Row{HostError::NotPermitted, kErrPathAccess},
    Row{HostError::IsDirectory, kErrPathAccess},
    Row{HostError::ReadOnlyMedium, kErrPermissionDenied},
    Row{HostError::InUse, kErrPermissionDenied},
    Row{HostError::DiskFull, kErrDiskFull},
    Row{HostError::TooManyFiles, kErrTooManyFiles},
    Row{HostError::CrossDevice, kErrRenameAcrossDisks},
    Row{HostError::Exists, kErrFileExists},
    Row{HostError::DeviceFailure, kErrDeviceIo},
    Row{HostError::NoDevice, kErrDeviceNotReady},
    Row{HostError::NameTooLong, kErrBadFileName},
};

// Per operation: the rows that differ from the common ones, and the number
// for every failure that no row names.
struct Operation {
  HostOperation operation;
  ErrorNumber otherwise;
  std::array<Row, 5> rows;  // unused rows are {None, 0}
};

constexpr std::array kOperations = {
    Operation{HostOperation::OpenForReading, kErrFileNotFound, {}},
    Operation{HostOperation::OpenForWriting, kErrTooManyFiles, {}},
    Operation{HostOperation::OpenForUpdate, kErrPathAccess, {}},
    // A device that cannot be opened is one that is not ready.
    Operation{HostOperation::OpenDevice,
              kErrDeviceIo,
              {Row{HostError::NotFound, kErrDeviceNotReady},
               Row{HostError::AccessDenied, kErrDeviceNotReady},
               Row{HostError::NotPermitted, kErrDeviceNotReady},
               Row{HostError::IsDirectory, kErrDeviceNotReady},
               Row{HostError::InUse, kErrDeviceNotReady}}},
    // A directory that is not there, however the host says it.
    Operation{HostOperation::LookUp, kErrIllegalCall, {Row{HostError::NotFound, kErrPathNotFound}}},
    // A drive whose directory is not there does not exist.
    Operation{HostOperation::ProbeDrive,
              kErrDeviceIo,
              {Row{HostError::NotFound, kErrDeviceUnavailable},
               Row{HostError::PathNotFound, kErrDeviceUnavailable}}},
    Operation{HostOperation::Transfer, kErrPathAccess, {}},
    // A device reports its refusals as I/O failures.
    Operation{
        HostOperation::DeviceTransfer,
        kErrDeviceIo,
        {Row{HostError::AccessDenied, kErrDeviceIo}, Row{HostError::NotPermitted, kErrDeviceIo},
         Row{HostError::IsDirectory, kErrDeviceIo}, Row{HostError::ReadOnlyMedium, kErrDeviceIo},
         Row{HostError::InUse, kErrDeviceIo}}},
    Operation{HostOperation::Position,
              kErrPathAccess,
              {Row{HostError::NotSeekable, kErrBadRecordNumber},
               Row{HostError::Invalid, kErrBadRecordNumber}}},
    Operation{HostOperation::Lock, kErrPermissionDenied, {}},
    Operation{HostOperation::Status, kErrDeviceIo, {}},
    Operation{HostOperation::Flush, kErrDeviceIo, {}},
    Operation{HostOperation::Delete, kErrFileNotFound, {}},
    // A directory in the way of the new name.
    Operation{HostOperation::Rename, kErrIllegalCall, {Row{HostError::NotEmpty, kErrFileExists}}},
    Operation{HostOperation::Replace, kErrIllegalCall, {}},
    // An attribute the new file cannot take: a file access error.
    Operation{HostOperation::Attributes, kErrPathAccess, {}},
    Operation{HostOperation::ChangeUser, kErrPathAccess, {}},
};

}  // namespace

ErrorNumber ErrorNumberFor(HostOperation operation, HostError error) {
  for (const Operation& entry : kOperations) {
    if (entry.operation != operation) continue;
    for (const Row& row : entry.rows) {
      if (row.first == error && row.second != 0) return row.second;
    }
    for (const Row& row : kCommon) {
      if (row.first == error) return row.second;
    }
    return entry.otherwise;
  }
  return kErrInternal;
}

ErrorNumber CommonErrorNumber(HostError error) {
  for (const Row& row : kCommon) {
    if (row.first == error) return row.second;
  }
  return 0;
}

void FailWith(DosContext& dos, HostOperation operation, HostError error) {
  Fail(dos, ErrorNumberFor(operation, error), error);
}

}  // namespace tlv
