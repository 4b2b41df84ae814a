/*
 * Checks error texts for listed, unlisted and internal numbers, the exact bytes of a failure
 * report, and that the thrown signal carries its number.
 */
#include "services/failure.h"

#include <gtest/gtest.h>

namespace tlv {
namespace {

TEST(FailureTest, ErrorTexts) {
  EXPECT_EQ(ErrorText(5), "Error 05 occurred");
  EXPECT_EQ(ErrorText(76), "Error 76 occurred");
  EXPECT_EQ(ErrorText(53), "Error 53 occurred");
  EXPECT_EQ(ErrorText(1), "Unprintable error");
  EXPECT_EQ(ErrorText(255), "Unprintable error");
  EXPECT_EQ(ErrorText(36864), "Internal error");
}

TEST(FailureTest, ReportBytes) {
  const Text report = FailureReport(53, 0x1A2B3C4D);
  EXPECT_EQ(report, "\r\nError 53 occurred in line 0 of module TLVMNT   at address 1A2B:3C4D\r\n");
  // Without its leading and trailing CR LF, the report line is 67 bytes.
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
