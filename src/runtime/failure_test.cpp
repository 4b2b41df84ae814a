#include "runtime/failure.h"

#include <gtest/gtest.h>

#include <string>

namespace tlv {
namespace {

// The text of a number: two digits with a leading zero, numbers without a
// text of their own unprintable, the internal numbers from 36864 up.
TEST(FailureTest, ErrorTextsAtTheEdges) {
  struct Case {
    ErrorNumber number;
    const char* text;
  };
  for (const Case& c :
       {Case{0, "Unprintable error"}, Case{1, "Unprintable error"}, Case{2, "Error 02 occurred"},
        Case{5, "Error 05 occurred"}, Case{8, "Unprintable error"}, Case{53, "Error 53 occurred"},
        Case{80, "Error 80 occurred"}, Case{81, "Unprintable error"},
        Case{255, "Unprintable error"}, Case{256, "Unprintable error"},
        Case{36863, "Unprintable error"}, Case{36864, "Internal error"},
        Case{0xFFFF, "Internal error"}}) {
    EXPECT_EQ(ErrorText(c.number), c.text) << c.number;
  }
}

// Whatever the program stops with, the operator reads its number: no number
// the program raises is reported as unprintable.
TEST(FailureTest, EveryNumberTheProgramRaisesIsPrinted) {
  for (const ErrorNumber number :
       {kErrIllegalCall,       kErrOutOfMemory,      kErrDeviceNotReady, kErrDeviceFault,
        kErrOutOfPaper,        kErrBadFileNumber,    kErrFileNotFound,   kErrBadFileMode,
        kErrFileAlreadyOpen,   kErrDeviceIo,         kErrFileExists,     kErrDiskFull,
        kErrInputPastEnd,      kErrBadRecordNumber,  kErrBadFileName,    kErrTooManyFiles,
        kErrDeviceUnavailable, kErrPermissionDenied, kErrDiskNotReady,   kErrDiskMedia,
        kErrRenameAcrossDisks, kErrPathAccess,       kErrPathNotFound,   kErrBadDevice}) {
    const std::string digits = {static_cast<char>('0' + number / 10),
                                static_cast<char>('0' + number % 10)};
    EXPECT_EQ(ErrorText(number), "Error " + digits + " occurred") << number;
  }
}

TEST(FailureTest, ReportBytes) {
  const Text report = FailureReport(53, 0x1A2B3C4D);
  EXPECT_EQ(report, "\r\nError 53 occurred in line 0 of module TLVMNT   at address 1A2B:3C4D\r\n");
  EXPECT_EQ(report.size() - 4, 67u);
}

TEST(FailureTest, FatalErrorCarriesTheNumber) {
  try {
    FatalError(61);
  } catch (const FatalErrorSignal& e) {
    EXPECT_EQ(e.number(), 61);
  }
}

}  // namespace
}  // namespace tlv
