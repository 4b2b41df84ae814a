/*
 * Turns error numbers into the text the program shows. FatalError throws a signal that carries the
 * number. ErrorText gives a two-digit "Error NN occurred" for the numbers in the table, "Internal
 * error" at or above kErrInternal, and "Unprintable error" otherwise. FailureReport wraps that
 * text with a fixed module name and a segment:offset address. ErrorReason gives a longer
 * plain-language cause for the known numbers.
 */
#include "runtime/failure.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace tlv {

// Never returns; the number travels with the exception to whichever caller catches
// FatalErrorSignal.
void FatalError(ErrorNumber number) { throw FatalErrorSignal(number); }

namespace {

// The numbers reported as "Error 00 occurred"; the rest up to 255 are unprintable.
constexpr ErrorNumber kNumbersWithText[] = {
    2,  3,  4,  5,  6,  7,  9,  10, 11, 13, 14, 16, 19, 20, 24, 25, 27, 40, 50, 51, 52, 53,
    54, 55, 56, 57, 58, 59, 61, 62, 63, 64, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 80};

// A linear scan of the short table, which is enough for a lookup made only when a failure is
// reported.
bool HasReportText(ErrorNumber n) {
  return std::find(std::begin(kNumbersWithText), std::end(kNumbersWithText), n) !=
         std::end(kNumbersWithText);
}

}  // namespace

Text ErrorText(ErrorNumber number) {
  if (number >= kErrInternal) return "Internal error";
  // Every listed number is below 100, so a tens digit and a units digit fill the "00". For
  // example, 53 sets text[6] to '5' and text[7] to '3', giving "Error 53 occurred".
  if (number >= 1 && number <= 255 && HasReportText(number)) {
    Text text = "Error 00 occurred";
    text[6] = static_cast<char>('0' + number / 10);
    text[7] = static_cast<char>('0' + number % 10);
    return text;
  }
  return "Unprintable error";
}

Text FailureReport(ErrorNumber number, std::uint32_t address) {
  char place[16];
  // The high 16 bits are printed as the segment and the low 16 bits as the offset, each as four
  // hex digits; 0x12340056 gives "1234:0056". That is nine characters plus the terminator, which
  // fits in the buffer.
  std::snprintf(place, sizeof place, "%04X:%04X", static_cast<unsigned>(address >> 16),
                static_cast<unsigned>(address & 0xFFFFu));
  // The report is framed by CR LF on both sides, so it stands on its own line.
  return "\r\n" + ErrorText(number) + " in line 0 of module TLVMNT   at address " + place + "\r\n";
}

std::string ErrorReason(ErrorNumber number) {
  switch (number) {
    case kErrIllegalCall:
      return "illegal function call (a line or text of 32,767 bytes or more?)";
    case kErrOutOfMemory:
      return "out of memory";
    case kErrDeviceNotReady:
      return "device not ready (not on this host)";
    case kErrBadFileNumber:
      return "bad file number or empty path";
    case kErrFileNotFound:
      return "file not found";
    case kErrBadFileMode:
      return "bad file mode";
    case kErrFileAlreadyOpen:
      return "file already open";
    case kErrDeviceIo:
      return "device I/O error";
    case kErrFileExists:
      return "a file of that name is in the way";
    case kErrDiskFull:
      return "disk full";
    case kErrInputPastEnd:
      return "input past end of file";
    case kErrBadRecordNumber:
      return "bad record number";
    case kErrBadFileName:
      return "bad file name (a character a DOS name cannot hold, or a path too long)";
    case kErrTooManyFiles:
      return "too many files open";
    case kErrDeviceUnavailable:
      return "drive does not exist (no TLVMNT_DRIVE_ variable maps it)";
    case kErrPermissionDenied:
      return "permission denied (read-only file system or locked by another program)";
    case kErrRenameAcrossDisks:
      return "rename across drives";
    case kErrPathAccess:
      return "access denied (a read-only file, or not a regular file)";
    case kErrPathNotFound:
      return "path not found";
    case kErrBadDevice:
      return "bad device name";
    default:
      break;
  }
  // Numbers without a case of their own fall back to one of two general reasons, split at
  // kErrInternal as in ErrorText.
  return number >= kErrInternal ? "a failure of the program itself" : "run-time failure";
}

}  // namespace tlv
