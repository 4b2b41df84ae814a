/*
 * Runs the screen calls in stream mode against a memory terminal and checks both the bytes written
 * and the stream column left behind. A table covers line ends, control bytes, the line end put
 * before a text that does not fit, tabs and reports; further tests cover the startup bytes, the
 * cap at 255 and every byte value at every place of a 19-byte text.
 */
#include "screen/stream_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/terminal.h"
#include "screen/screen.h"
#include "support/memory_terminal.h"
#include "support/startup_screen.h"

namespace tlv {
namespace {

class ScreenStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScreen(s, &terminal, true); }
  test::MemoryTerminal terminal;
  Screen s;
};

TEST_F(ScreenStreamTest, WritesThePrintedBytes) {
  struct Case {
    std::string name;
    std::function<void(Screen&)> run;
    std::string expected;
    int streamColumn;
  };
  const std::string a80(80, 'a');
  const std::vector<Case> cases = {
      {"line of three letters", [](Screen& t) { PrintLine(t, "abc"); }, "abc\r\n", 1},
      {"positioning and colours write nothing",
       [](Screen& t) {
         ClearScreen(t);
         Locate(t, 3, 5);
         SetColor(t, 12, 0);
       },
       "", 1},
      {"line feed and carriage return", [](Screen& t) { PrintText(t, "a\nb\rc"); }, "a\r\nb\r\nc",
       2},
      {"bell, tab, 225 and byte 0 unchanged",
       [](Screen& t) { PrintText(t, std::string("\a\tx\xE1\0\x1b\x7f", 7)); },
       std::string("\a\tx\xE1\0\x1b\x7f", 7), 14},
      {"11 and 12 reset the column", [](Screen& t) { PrintText(t, "ab\v\f"); }, "ab\v\f", 1},
      {"text that does not fit",
       [](Screen& t) {
         // 78 letters leave the column at 79, and three more would pass 81, so CR LF is expected
         // before abc, which then ends at column 4.
         PrintText(t, std::string(78, 'a'));
         PrintText(t, "abc");
       },
       std::string(78, 'a') + "\r\nabc", 4},
      {"empty text at column 81",
       [a80](Screen& t) {
         // 80 letters leave column 81, where an empty text is expected to write nothing; the next
         // case starts from 82 and gets a line end.
         PrintText(t, a80);
         PrintText(t, "");
       },
       a80, 81},
      {"empty text past column 81",
       [a80](Screen& t) {
         PrintText(t, a80 + "a");
         PrintText(t, "");
       },
       a80 + "a\r\n", 1},
      {"empty line", [](Screen& t) { PrintLine(t, ""); }, "\r\n", 1},
      {"tab to a later column",
       [](Screen& t) {
         PrintText(t, "x");
         // From column 2 to 28 takes 26 blanks.
         TabTo(t, 28);
       },
       "x" + std::string(26, ' '), 28},
      {"tab to an earlier column",
       [](Screen& t) {
         PrintText(t, std::string(10, 'x'));
         // Column 11 lies behind 5, so CR LF comes first, then four blanks from column 1.
         TabTo(t, 5);
       },
       std::string(10, 'x') + "\r\n    ", 5},
      {"tab to the same column",
       [](Screen& t) {
         PrintText(t, "xy");
         TabTo(t, 3);
       },
       "xy", 3},
      {"tab to 0",
       [](Screen& t) {
         PrintText(t, "xy");
         // Targets 0 and 81 lie outside 1 to 80 and are expected to give only a line end and
         // column 1.
         TabTo(t, 0);
       },
       "xy\r\n", 1},
      {"tab to 81",
       [](Screen& t) {
         PrintText(t, "xy");
         TabTo(t, 81);
       },
       "xy\r\n", 1},
      {"tab after a tab byte",
       [](Screen& t) {
         PrintText(t, "a\t");
         // The tab byte moved the column from 2 to 9, so three blanks reach 12.
         TabTo(t, 12);
       },
       "a\t   ", 12},
      {"report bytes unchanged",
       [](Screen& t) {
         PrintText(t, "ab");
         // The report's CR and LF pass unchanged, not doubled, and each sets the column back to 1.
         WriteReport(t, "\r\nErr\r\n");
       },
       "ab\r\nErr\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Output and screen are reset so that no case inherits the bytes or column of the one before.
    terminal.output.clear();
    StartScreen(s, &terminal, true);
    c.run(s);
    EXPECT_EQ(terminal.output, c.expected);
    EXPECT_EQ(s.streamColumn, c.streamColumn);
  }
}

TEST_F(ScreenStreamTest, StartupScreenBytes) {
  test::DrawStartup(s);
  // The not-found stop follows directly.
  SetColor(s, 12, 0);
  PrintText(s, "\a");
  PrintLine(s, " *  TALVERIN.CFG NOT FOUND  * ");
  EXPECT_EQ(terminal.output, test::kStartupStream + test::kConfigNotFoundStop);
}

TEST_F(ScreenStreamTest, StreamColumnStopsAt255) {
  // 300 letters would reach column 301, but the count stops at 255, which is still past 81, so
  // even an empty text writes CR LF.
  PrintText(s, std::string(300, 'a'));
  EXPECT_EQ(s.streamColumn, 255);
  terminal.output.clear();
  PrintText(s, "");
  EXPECT_EQ(terminal.output, "\r\n");
}

// Every byte value at every place of a longer text: only bytes 10 and 13
// change on the way out, and bytes 9 to 13 move the stream column as they do
// in a short text.
TEST(StreamBytesTest, EveryByteAtEveryPlaceOfALongText) {
  for (int b = 0; b < 256; ++b) {
    // With 19 bytes, IsPlainStreamText takes one sixteen-byte step (or two eight-byte steps) and
    // then three single bytes, so the changed byte is tried in each part.
    for (std::size_t at = 0; at < 19; ++at) {
      test::MemoryTerminal terminal;
      Screen screen;
      StartScreen(screen, &terminal, true);
      Text text(19, 'x');
      text[at] = static_cast<char>(b);
      PrintText(screen, text);
      Text want = text;
      int column = 1 + static_cast<int>(text.size());
      if (b == 10 || b == 13) {
        want.replace(at, 1, "\r\n");
        // After byte 10 or 13 the column is 1, and 18 - at letters follow, giving 19 - at; at 3
        // that is 16.
        column = static_cast<int>(text.size() - at);
      } else if (b == 11 || b == 12) {
        column = static_cast<int>(text.size() - at);
      } else if (b == 9) {
        // The tab jumps from column at + 1 to the next stop; at 3 that is 9, plus 15 letters after
        // it makes 24.
        column = ((static_cast<int>(at)) / 8 + 1) * 8 + 1 + static_cast<int>(text.size() - at - 1);
      }
      ASSERT_EQ(terminal.output, want) << "byte " << b << " at " << at;
      ASSERT_EQ(screen.streamColumn, column) << "byte " << b << " at " << at;
    }
  }
}

}  // namespace
}  // namespace tlv
