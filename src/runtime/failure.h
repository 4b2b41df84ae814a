// Run-time failures: numbered errors that end the run.
//
// A failure is never returned to the caller. FatalError throws FatalErrorSignal,
// which is caught once, at the top of the run (RunProgram), where the failure
// report and the end sequence run. The log writer is the one place that
// catches it earlier (resume-next: the failed step is abandoned, the next
// step runs).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "runtime/text.h"

namespace tlv {

using ErrorNumber = std::uint16_t;

inline constexpr ErrorNumber kErrIllegalCall = 5;
inline constexpr ErrorNumber kErrOutOfMemory = 14;
inline constexpr ErrorNumber kErrDeviceNotReady = 24;
inline constexpr ErrorNumber kErrDeviceFault = 25;
inline constexpr ErrorNumber kErrOutOfPaper = 27;
inline constexpr ErrorNumber kErrBadFileNumber = 52;
inline constexpr ErrorNumber kErrFileNotFound = 53;
inline constexpr ErrorNumber kErrBadFileMode = 54;
inline constexpr ErrorNumber kErrFileAlreadyOpen = 55;
inline constexpr ErrorNumber kErrDeviceIo = 57;
inline constexpr ErrorNumber kErrFileExists = 58;
inline constexpr ErrorNumber kErrDiskFull = 61;
inline constexpr ErrorNumber kErrInputPastEnd = 62;
inline constexpr ErrorNumber kErrBadRecordNumber = 63;
inline constexpr ErrorNumber kErrBadFileName = 64;
inline constexpr ErrorNumber kErrTooManyFiles = 67;
inline constexpr ErrorNumber kErrDeviceUnavailable = 68;
inline constexpr ErrorNumber kErrPermissionDenied = 70;
inline constexpr ErrorNumber kErrDiskNotReady = 71;
inline constexpr ErrorNumber kErrDiskMedia = 72;
inline constexpr ErrorNumber kErrRenameAcrossDisks = 74;
inline constexpr ErrorNumber kErrPathAccess = 75;
inline constexpr ErrorNumber kErrPathNotFound = 76;
inline constexpr ErrorNumber kErrBadDevice = 80;
// Internal failures of the program itself start here.
inline constexpr ErrorNumber kErrInternal = 36864;

// Thrown by FatalError; carries the error number.
class FatalErrorSignal : public std::exception {
 public:
  explicit FatalErrorSignal(ErrorNumber number) : number_(number) {}
  ErrorNumber number() const { return number_; }
  const char* what() const noexcept override { return "tlvmnt fatal error"; }

 private:
  ErrorNumber number_;
};

[[noreturn]] void FatalError(ErrorNumber number);

// "Error 53 occurred", "Unprintable error" or "Internal error".
Text ErrorText(ErrorNumber number);

// The whole report as written to standard output: CR LF, the report line,
// CR LF. `address` is the failing place, shown as XXXX:XXXX.
Text FailureReport(ErrorNumber number, std::uint32_t address = 0);

// What an error number means, in a few words, for the line on standard
// error when no host failure explains it.
std::string ErrorReason(ErrorNumber number);

}  // namespace tlv
