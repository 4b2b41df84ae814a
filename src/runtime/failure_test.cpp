#include "runtime/failure.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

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

TEST(FailureTest, EveryNumberFrom1To255) {
  const std::set<int> withText = {2,  3,  4,  5,  6,  7,  9,  10, 11, 13, 14, 16, 19, 20, 24,
                                  25, 27, 40, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 61, 62,
                                  63, 64, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 80};
  for (int n = 1; n <= 255; ++n) {
    const Text expected = withText.count(n) != 0 ? "Error " + std::string(n < 10 ? "0" : "") +
                                                       std::to_string(n) + " occurred"
                                                 : "Unprintable error";
    EXPECT_EQ(ErrorText(static_cast<ErrorNumber>(n)), expected) << n;
  }
  EXPECT_EQ(ErrorText(0xFFFF), "Internal error");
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
