// The one table from host failures to the program's error numbers.
//
// What a failure means depends on what the program was doing: a file that
// is not there is error 53 for an open, but 76 for a directory looked up on
// the way, and a refusal that no row names falls back to the number the
// operation has for "anything else". Every host failure the DOS file layer
// raises goes through ErrorNumberFor, so the numbers can be read off the
// table in host_errors.cpp.
#pragma once

#include "host/host.h"
#include "runtime/failure.h"

namespace tlv {

struct DosContext;

enum class HostOperation {
  OpenForReading,  // an existing file, Input
  OpenForWriting,  // an existing file or a new one, Output
  OpenForUpdate,   // an existing file or a new one, Append and Binary
  OpenDevice,      // a DOS device name (NUL, CON)
  LookUp,          // a directory of a path, looked up on the way
  ProbeDrive,      // the directory a drive letter maps to
  Transfer,        // reading, writing, positioning, closing a disk file
  DeviceTransfer,  // the same on a character device
  Position,        // reading at a record position
  Lock,            // holding a file against a second run
  Status,          // what the host says about a file or path
  Flush,           // putting a file or directory on the disk
  Delete,          // deleting a file
  Rename,          // renaming a file
  Replace,         // the steps of the swap: links, renames, owners
  Attributes,      // a new file given the old one's access list and attributes
  ChangeUser,      // taking on another user's rights
};

ErrorNumber ErrorNumberFor(HostOperation operation, HostError error);

// The number a failure has wherever no operation says otherwise; 0 for a
// failure whose number depends on the operation alone.
ErrorNumber CommonErrorNumber(HostError error);

// Raises the number for `error` in `operation`, with `error` behind it.
[[noreturn]] void FailWith(DosContext& dos, HostOperation operation, HostError error);

// Whether a failure means that the file or a directory of its path is not
// there, which the existence test and the lookups take as an answer.
inline bool IsAbsence(HostError error) {
  return error == HostError::NotFound || error == HostError::PathNotFound;
}

// Failures of the device itself, which end the run even where a missing
// file is no failure (the existence test, delete).
inline bool IsDeviceFailure(HostError error) {
  return error == HostError::DeviceFailure || error == HostError::NoDevice ||
         error == HostError::NoMedium;
}

}  // namespace tlv
