// The reasons of host failures in words, as messages name them.
#include "host/host.h"

namespace tlv {

const char* HostErrorText(HostError error) {
  switch (error) {
    case HostError::None:
      return "Success";
    case HostError::NotFound:
      return "No such file or directory";
    case HostError::PathNotFound:
      return "Not a directory";
    case HostError::LinkLoop:
      return "Too many levels of symbolic links";
    case HostError::AccessDenied:
      return "Permission denied";
    case HostError::NotPermitted:
      return "Operation not permitted";
    case HostError::IsDirectory:
      return "Is a directory";
    case HostError::ReadOnlyMedium:
      return "Read-only file system";
    case HostError::InUse:
      return "In use by another program";
    case HostError::DiskFull:
      return "No space left on device";
    case HostError::TooManyFiles:
      return "Too many open files";
    case HostError::CrossDevice:
      return "Invalid cross-device link";
    case HostError::Exists:
      return "File exists";
    case HostError::NotEmpty:
      return "Directory not empty";
    case HostError::DeviceFailure:
      return "Input/output error";
    case HostError::NoDevice:
      return "No such device";
    case HostError::NoMedium:
      return "No medium found";
    case HostError::NameTooLong:
      return "File name too long";
    case HostError::NotSupported:
      return "Operation not supported";
    case HostError::TooManyLinks:
      return "Too many links";
    case HostError::NotSeekable:
      return "Illegal seek";
    case HostError::Invalid:
      return "Invalid argument";
    case HostError::BadHandle:
      return "Bad file descriptor";
    case HostError::Other:
      break;
  }
  return "Unknown error";
}

}  // namespace tlv
