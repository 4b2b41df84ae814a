// The reasons of host failures in words, as messages name them, and the C
// library's error numbers in the seam's terms.
#include <cerrno>

#include "host/host.h"
#include "host/real_host.h"

namespace tlv {

// Gives fixed English words for each kind, in the usual C library wording where there is one.
// Other, and any number outside the enum, falls out of the switch to "Unknown error".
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

// Several errno values share one kind. Any number not listed, ERANGE among them, becomes Other, so
// a caller that must tell such a failure apart checks errno as well.
HostError HostErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return HostError::None;
    case ENOENT:
      return HostError::NotFound;
    case ENOTDIR:
      return HostError::PathNotFound;
    case ELOOP:
      return HostError::LinkLoop;
    case EACCES:
      return HostError::AccessDenied;
    case EPERM:
      return HostError::NotPermitted;
    case EISDIR:
      return HostError::IsDirectory;
    case EROFS:
      return HostError::ReadOnlyMedium;
#ifdef ETXTBSY
    case ETXTBSY:
#endif
    case EBUSY:
    // EAGAIN is what a refused non-blocking flock reports, so a lock held by another open file
    // reads as InUse.
    case EAGAIN:
      return HostError::InUse;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    // A file grown past the largest size allowed counts as a full disk, like running out of space
    // or quota.
    case EFBIG:
      return HostError::DiskFull;
    case EMFILE:
    case ENFILE:
      return HostError::TooManyFiles;
    case EXDEV:
      return HostError::CrossDevice;
    case EEXIST:
      return HostError::Exists;
    case ENOTEMPTY:
      return HostError::NotEmpty;
    case EIO:
      return HostError::DeviceFailure;
    case ENXIO:
    case ENODEV:
      return HostError::NoDevice;
#ifdef ENOMEDIUM
    case ENOMEDIUM:
      return HostError::NoMedium;
#endif
    case ENAMETOOLONG:
      return HostError::NameTooLong;
    // A call the system lacks, an operation the file system refuses and missing lock support all
    // read as NotSupported.
    case ENOSYS:
    case EOPNOTSUPP:
    case ENOLCK:
      return HostError::NotSupported;
    case EMLINK:
      return HostError::TooManyLinks;
    case ESPIPE:
      return HostError::NotSeekable;
    case EINVAL:
      return HostError::Invalid;
    case EBADF:
      return HostError::BadHandle;
    default:
      return HostError::Other;
  }
}

}  // namespace tlv
