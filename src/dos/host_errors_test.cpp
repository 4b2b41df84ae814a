// The one table from host failures to error numbers.
#include "dos/host_errors.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlv {
namespace {

// Checks ErrorNumberFor case by case in three groups: the common rows reached through an
// operation's lookup, the operation's own fallback for an error no row names, and the rows where
// an operation overrides the common table.
TEST(HostErrorsTest, EachOperationGivesItsNumbers) {
  struct Case {
    HostOperation operation;
    HostError error;
    ErrorNumber number;
  };
  using O = HostOperation;
  using E = HostError;
  // Where a case names a failure an operation's own rows do not, the common row wins over that
  // operation's fallback. For example, OpenDevice with DiskFull finds no DiskFull among
  // OpenDevice's five rows, so the common row gives kErrDiskFull, not OpenDevice's fallback
  // kErrDeviceIo.
  const std::vector<Case> cases = {
      // What every operation shares.
      {O::OpenForReading, E::NotFound, kErrFileNotFound},
      {O::OpenForWriting, E::PathNotFound, kErrPathNotFound},
      {O::OpenForUpdate, E::AccessDenied, kErrPathAccess},
      {O::OpenForReading, E::NotPermitted, kErrPathAccess},
      {O::OpenForReading, E::IsDirectory, kErrPathAccess},
      {O::OpenForWriting, E::ReadOnlyMedium, kErrPermissionDenied},
      {O::OpenForReading, E::InUse, kErrPermissionDenied},
      {O::Transfer, E::DiskFull, kErrDiskFull},
      {O::OpenForReading, E::TooManyFiles, kErrTooManyFiles},
      {O::Rename, E::CrossDevice, kErrRenameAcrossDisks},
      {O::Rename, E::Exists, kErrFileExists},
      {O::Transfer, E::DeviceFailure, kErrDeviceIo},
      {O::Status, E::NoDevice, kErrDeviceNotReady},
      {O::OpenForReading, E::NameTooLong, kErrBadFileName},
      {O::Status, E::LinkLoop, kErrPathNotFound},
      // What no row names: the operation's own number.
      {O::OpenForReading, E::Other, kErrFileNotFound},
      {O::OpenForWriting, E::Other, kErrTooManyFiles},
      {O::OpenForUpdate, E::Invalid, kErrPathAccess},
      {O::Transfer, E::NotSupported, kErrPathAccess},
      {O::Status, E::NoMedium, kErrDeviceIo},
      {O::Flush, E::Other, kErrDeviceIo},
      {O::Delete, E::Other, kErrFileNotFound},
      {O::Rename, E::Other, kErrIllegalCall},
      {O::Replace, E::TooManyLinks, kErrIllegalCall},
      {O::ChangeUser, E::Invalid, kErrPathAccess},
      {O::Lock, E::Other, kErrPermissionDenied},
      // Where an operation differs.
      {O::Lock, E::InUse, kErrPermissionDenied},
      {O::LookUp, E::NotFound, kErrPathNotFound},
      {O::LookUp, E::Other, kErrIllegalCall},
      {O::ProbeDrive, E::NotFound, kErrDeviceUnavailable},
      {O::ProbeDrive, E::PathNotFound, kErrDeviceUnavailable},
      {O::ProbeDrive, E::DeviceFailure, kErrDeviceIo},
      {O::OpenDevice, E::NotFound, kErrDeviceNotReady},
      {O::OpenDevice, E::AccessDenied, kErrDeviceNotReady},
      {O::OpenDevice, E::InUse, kErrDeviceNotReady},
      {O::OpenDevice, E::DiskFull, kErrDiskFull},
      {O::DeviceTransfer, E::AccessDenied, kErrDeviceIo},
      {O::DeviceTransfer, E::ReadOnlyMedium, kErrDeviceIo},
      {O::DeviceTransfer, E::DiskFull, kErrDiskFull},
      {O::Position, E::NotSeekable, kErrBadRecordNumber},
      {O::Position, E::Invalid, kErrBadRecordNumber},
      {O::Position, E::DeviceFailure, kErrDeviceIo},
      {O::Rename, E::NotEmpty, kErrFileExists},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ goes on after a mismatch, so every wrong case is reported in one run. The
    // operation and failure are printed as integers to tell which case failed.
    EXPECT_EQ(ErrorNumberFor(c.operation, c.error), c.number)
        << "operation " << static_cast<int>(c.operation) << ", failure "
        << static_cast<int>(c.error);
  }
}

// Every operation has a row, and every failure a number a report can show.
TEST(HostErrorsTest, EveryFailureOfEveryOperationHasANumber) {
  // ChangeUser is the last HostOperation, so this walks every operation. Each one has an entry in
  // kOperations, so none should reach ErrorNumberFor's kErrInternal return.
  for (int operation = 0; operation <= static_cast<int>(HostOperation::ChangeUser); ++operation) {
    // Starts at 1, passing over the failure value 0, and runs up to Other.
    for (int error = 1; error <= static_cast<int>(HostError::Other); ++error) {
      const ErrorNumber number =
          ErrorNumberFor(static_cast<HostOperation>(operation), static_cast<HostError>(error));
      // Whether a row, the common table or the fallback answers, the number must lie between 1 and
      // 255.
      EXPECT_TRUE(number >= 1 && number <= 255) << operation << " " << error << ": " << number;
    }
  }
}

}  // namespace
}  // namespace tlv
