#include "screen/colours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/screen.h"
#include "support/memory_terminal.h"

namespace tlv {
namespace {

// The select-graphic-rendition codes the terminal gets for a letter drawn in
// `foreground` on `background`: "0;31;40" for red on black.
std::string CodesOfLetterIn(PcColour foreground, PcColour background) {
  test::MemoryTerminal terminal;
  terminal.stdoutIsTerminal = true;
  Screen screen;
  StartScreen(screen, &terminal, false);
  ClearScreen(screen);
  SetColor(screen, foreground, background);
  Locate(screen, 1, 1);
  PrintText(screen, "x");
  FinishScreen(screen);
  const std::string& out = terminal.output;
  const std::size_t letter = out.find('x');
  const std::size_t start = out.rfind("\x1b[", letter);
  if (letter == std::string::npos || start == std::string::npos || out[letter - 1] != 'm') {
    return "no colour before the letter in " + out;
  }
  return out.substr(start + 2, letter - 1 - (start + 2));
}

// What a terminal shows for each colour by name, as a letter on black and as
// the background of a white letter: the dark half in the ANSI colours 30-37,
// the bright half in 90-97; as backgrounds the bright ones show dark.
TEST(ColoursTest, EachColourShowsAsItsNameOnATerminal) {
  struct Case {
    PcColour colour;
    const char* asForeground;
    const char* asBackground;
  };
  const std::vector<Case> cases = {
      {kBlack, "0;30;40", "0;97;40"},      {kBlue, "0;34;40", "0;97;44"},
      {kGreen, "0;32;40", "0;97;42"},      {kCyan, "0;36;40", "0;97;46"},
      {kRed, "0;31;40", "0;97;41"},        {kMagenta, "0;35;40", "0;97;45"},
      {kBrown, "0;33;40", "0;97;43"},      {kLightGrey, "0;37;40", "0;97;47"},
      {kDarkGrey, "0;90;40", "0;97;40"},   {kLightBlue, "0;94;40", "0;97;44"},
      {kLightGreen, "0;92;40", "0;97;42"}, {kLightCyan, "0;96;40", "0;97;46"},
      {kLightRed, "0;91;40", "0;97;41"},   {kLightMagenta, "0;95;40", "0;97;45"},
      {kYellow, "0;93;40", "0;97;43"},     {kWhite, "0;97;40", "0;97;47"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asForeground);
    EXPECT_EQ(CodesOfLetterIn(c.colour, kBlack), c.asForeground);
    EXPECT_EQ(CodesOfLetterIn(kWhite, c.colour), c.asBackground);
  }
}

}  // namespace
}  // namespace tlv
