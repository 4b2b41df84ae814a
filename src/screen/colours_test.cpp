#include "screen/colours.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen/screen.h"

namespace tlv {
namespace {

// Each name is its PC colour number and gives SetColor the attribute byte of
// that number (here as a foreground on blue and as a background).
TEST(ColoursTest, NamesAreThePcColourNumbers) {
  struct Case {
    PcColour colour;
    int number;
  };
  const std::vector<Case> cases = {
      {kBlack, 0},     {kBlue, 1},          {kGreen, 2},       {kCyan, 3},
      {kRed, 4},       {kMagenta, 5},       {kBrown, 6},       {kLightGrey, 7},
      {kDarkGrey, 8},  {kLightBlue, 9},     {kLightGreen, 10}, {kLightCyan, 11},
      {kLightRed, 12}, {kLightMagenta, 13}, {kYellow, 14},     {kWhite, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(static_cast<int>(c.colour), c.number);
    Screen screen;
    StartScreen(screen, nullptr, false);
    SetColor(screen, c.colour, kBlue);
    EXPECT_EQ(screen.attribute, 0x10 + c.number);
    SetColor(screen, kWhite, c.colour);
    EXPECT_EQ(screen.attribute, 16 * (c.number % 8) + 15);
  }
}

}  // namespace
}  // namespace tlv
