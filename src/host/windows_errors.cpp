// Windows' error codes in the seam's terms.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "host/windows_errors.h"

#include <windows.h>

namespace tlv {

namespace {

// Codes that not every set of Windows headers names.
constexpr unsigned long kErrorDiskQuotaExceeded = 1295;
constexpr unsigned long kErrorDeviceHardwareError = 483;

}  // namespace

// Maps a GetLastError code to the seam's HostError by a fixed table; ERROR_SUCCESS gives None and
// any code not listed gives Other, so the result is never undefined.
HostError HostErrorFromWindows(unsigned long error) {
  switch (error) {
    case ERROR_SUCCESS:
      return HostError::None;
    case ERROR_FILE_NOT_FOUND:
      return HostError::NotFound;
    // Only ERROR_FILE_NOT_FOUND is NotFound; a missing directory, drive or network share, or a
    // malformed name, is PathNotFound.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return HostError::PathNotFound;
    case ERROR_CANT_RESOLVE_FILENAME:
      return HostError::LinkLoop;
    case ERROR_ACCESS_DENIED:
      return HostError::AccessDenied;
    case ERROR_PRIVILEGE_NOT_HELD:
      return HostError::NotPermitted;
    case ERROR_WRITE_PROTECT:
      return HostError::ReadOnlyMedium;
    // Sharing and lock violations, a pending I/O, a busy device and a mapped file all read as
    // InUse, which Rename also returns when another program holds the target.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
      return HostError::InUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    // A quota limit and a file too large are reported as DiskFull, alongside a full disk.
    case kErrorDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
      return HostError::DiskFull;
    case ERROR_TOO_MANY_OPEN_FILES:
      return HostError::TooManyFiles;
    case ERROR_NOT_SAME_DEVICE:
      return HostError::CrossDevice;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return HostError::Exists;
    case ERROR_DIR_NOT_EMPTY:
      return HostError::NotEmpty;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case kErrorDeviceHardwareError:
      return HostError::DeviceFailure;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
      return HostError::NoDevice;
    case ERROR_NOT_READY:
      return HostError::NoMedium;
    case ERROR_FILENAME_EXCED_RANGE:
      return HostError::NameTooLong;
    // ERROR_INVALID_PARAMETER maps to Invalid here; NewerCallFailure in windows_host turns it into
    // NotSupported before this table is reached, to detect missing newer calls.
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return HostError::NotSupported;
    case ERROR_TOO_MANY_LINKS:
      return HostError::TooManyLinks;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER:
      return HostError::Invalid;
    case ERROR_INVALID_HANDLE:
      return HostError::BadHandle;
    default:
      return HostError::Other;
  }
}

}  // namespace tlv
