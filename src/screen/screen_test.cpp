/*
 * Tests the screen in console mode without a terminal by reading cells and the print position back
 * after each operation. They cover the pending wrap at column 81, the line end before a text that
 * does not fit, the scroll of rows 1 to 24 that leaves row 25 alone, tabs, control bytes, colour
 * attributes, and the error-5 refusals of Locate and SetColor. The teletype-style report is
 * covered too, and so is stream mode's text-line output and form choice, through a memory
 * terminal. Most tests first fill each row with its own letter, so any moved or overwritten cell
 * shows.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/terminal.h"
#include "runtime/failure.h"
#include "support/memory_terminal.h"
#include "support/startup_screen.h"

namespace tlv {
namespace {

// A row's bytes as a string without attributes, so whole rows compare in one check.
std::string RowBytes(const Screen& s, int row) {
  std::string out;
  for (int c = 1; c <= Screen::kWidth; ++c) out += static_cast<char>(CellAt(s, row, c).byte);
  return out;
}

// Fills every row with its own letter ('A' for row 1 ...) in attribute 7.
void FillRowsWithLetters(Screen& s) {
  for (int r = 1; r <= Screen::kHeight; ++r) {
    for (int c = 1; c <= Screen::kWidth; ++c) {
      CellAt(s, r, c) = Cell{static_cast<std::uint8_t>('A' + r - 1), 7};
    }
  }
}

std::string Letters(int row) { return std::string(80, static_cast<char>('A' + row - 1)); }

class ScreenModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a null terminal in console mode the operations only change the model, so every cell can
    // be read back.
    StartScreen(s, nullptr, false);
    ClearScreen(s);
  }
  void ExpectPosition(int row, int column) {
    EXPECT_EQ(s.printRow, row);
    EXPECT_EQ(s.printColumn, column);
  }
  Screen s;
};

TEST_F(ScreenModelTest, FullRowLeavesThePendingWrapWithoutScrolling) {
  FillRowsWithLetters(s);
  Locate(s, 1, 1);
  PrintText(s, std::string(80, ' '));
  // 80 blanks from column 1 end exactly at the row's end: the column is 81, the pending wrap, and
  // no line end has happened yet.
  ExpectPosition(1, 81);
  EXPECT_EQ(RowBytes(s, 1), std::string(80, ' '));
  EXPECT_EQ(RowBytes(s, 2), Letters(2));  // nothing scrolled
  Locate(s, 1, 4);
  ExpectPosition(1, 4);

  Locate(s, 1, 1);
  PrintText(s, std::string(80, ' '));
  // From the pending wrap the empty text does nothing and PrintLine's one line end moves to row 2.
  PrintLine(s, "");
  ExpectPosition(2, 1);  // one row, not two
  EXPECT_EQ(RowBytes(s, 2), Letters(2));
}

TEST_F(ScreenModelTest, TextThatDoesNotFitStartsOnTheNextRow) {
  struct Case {
    int column;
    int length;
    int firstRow, firstColumn;  // where the text's first byte lands
    int endRow, endColumn;      // print position afterwards
  };
  // Column 75 leaves 6 cells, so 10 bytes start on row 6; column 71 leaves exactly 10, which fill
  // the row and stop at the pending wrap; column 80 with 2 bytes leaves 1 and moves on too.
  const std::vector<Case> cases = {
      {75, 10, 6, 1, 6, 11},   // does not fit: next row
      {71, 10, 5, 71, 5, 81},  // fits exactly: pending wrap
      {1, 100, 5, 1, 6, 21},   // longer than a row from column 1: no line end before it
      {1, 80, 5, 1, 5, 81},   {80, 2, 6, 1, 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column) + " length " + std::to_string(c.length));
    ClearScreen(s);
    Locate(s, 5, c.column);
    std::string text;
    for (int i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    PrintText(s, text);
    EXPECT_EQ(CellAt(s, c.firstRow, c.firstColumn).byte, 'a');
    ExpectPosition(c.endRow, c.endColumn);
    // Only the 100-byte case wraps inside the text: 80 bytes on row 5, the last 20 on row 6, and
    // the rest of row 6 still holds ClearScreen's blanks.
    if (c.length == 100) {
      EXPECT_EQ(RowBytes(s, 5), text.substr(0, 80));
      EXPECT_EQ(RowBytes(s, 6).substr(0, 20), text.substr(80));
      EXPECT_EQ(RowBytes(s, 6).substr(20), std::string(60, ' '));
    }
    if (c.column == 75) {
      EXPECT_EQ(RowBytes(s, 5), std::string(80, ' '));
    }
  }
}

TEST_F(ScreenModelTest, LineEndOnRows24And25ScrollsTheViewOnly) {
  for (int row : {24, 25}) {
    SCOPED_TRACE("row " + std::to_string(row));
    FillRowsWithLetters(s);
    // Yellow on blue, attribute 16 + 14 = 30, so the blank row the scroll brings in can be told
    // from the letters in attribute 7.
    SetColor(s, 14, 1);
    Locate(s, row, 10);
    PrintLine(s, "");
    ExpectPosition(24, 1);
    // Each view row now holds the letters of the row below it, while row 25, outside the view,
    // keeps its own letters and attribute.
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(RowBytes(s, r), Letters(r + 1)) << "row " << r;
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(CellAt(s, 24, c), (Cell{32, 30}));
    EXPECT_EQ(RowBytes(s, 25), Letters(25));
    EXPECT_EQ(CellAt(s, 25, 1).attribute, 7);
  }
  // Text printed on row 25 stays there when its line end scrolls the view.
  FillRowsWithLetters(s);
  Locate(s, 25, 1);
  PrintLine(s, "last row");
  // 'Y' is row 25's letter: the text covered eight cells and stayed on row 25 while the view above
  // scrolled.
  EXPECT_EQ(RowBytes(s, 25).substr(0, 9), "last rowY");
  EXPECT_EQ(RowBytes(s, 23), Letters(24));
  ExpectPosition(24, 1);
}

TEST_F(ScreenModelTest, TabToWritesBlanksUpToItsColumn) {
  struct Case {
    int from;    // print column before (81: the pending wrap)
    int target;  // argument
    bool lineEnd;
    int blanks;  // blanks written
    int endColumn;
  };
  // Targets fold first: 0 and -5 become 1, 81 and 160 become 1, 85 becomes 5. A target left of the
  // column line-ends first, so 40 to 28 writes 27 blanks on row 6.
  const std::vector<Case> cases = {
      {17, 28, false, 11, 28}, {28, 28, false, 0, 28}, {40, 28, true, 27, 28}, {10, 0, true, 0, 1},
      {1, 0, false, 0, 1},     {10, -5, true, 0, 1},   {10, 81, true, 0, 1},   {5, 85, false, 0, 5},
      {81, 28, true, 27, 28},  {79, 80, false, 1, 80}, {5, 160, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " to " + std::to_string(c.target));
    FillRowsWithLetters(s);
    // White on blue, attribute 31, so only blanks that TabTo writes match Cell{32, 31}; the
    // letters are in attribute 7.
    SetColor(s, 15, 1);
    // The case with 81 reaches the pending wrap by printing one byte at column 80; TabTo then
    // line-ends before its 27 blanks.
    Locate(s, 5, c.from == 81 ? 80 : c.from);
    if (c.from == 81) PrintText(s, "x");
    TabTo(s, c.target);
    const int row = c.lineEnd ? 6 : 5;
    ExpectPosition(row, c.endColumn);
    int blanks = 0;
    for (int r = 5; r <= 6; ++r) {
      for (int col = 1; col <= 80; ++col) blanks += CellAt(s, r, col) == Cell{32, 31};
    }
    EXPECT_EQ(blanks, c.blanks);
    if (c.blanks > 0) {
      EXPECT_EQ(CellAt(s, row, c.endColumn - 1), (Cell{32, 31}));
    }
  }
}

TEST_F(ScreenModelTest, LocateAcceptsRows1To25AndColumns1To80) {
  struct Case {
    int row, column;
    bool accepted;
  };
  const std::vector<Case> cases = {{25, 28, true},  {1, 1, true},   {24, 80, true}, {26, 28, false},
                                   {0, 5, false},   {3, 0, false},  {3, 81, false}, {-1, 5, false},
                                   {3, 256, false}, {256, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
    // Each refused Locate must leave this position unchanged.
    Locate(s, 7, 9);
    if (c.accepted) {
      Locate(s, c.row, c.column);
      ExpectPosition(c.row, c.column);
    } else {
      try {
        Locate(s, c.row, c.column);
        ADD_FAILURE() << "accepted";
      } catch (const FatalErrorSignal& e) {
        EXPECT_EQ(e.number(), 5);
      }
      ExpectPosition(7, 9);
    }
  }
}

TEST_F(ScreenModelTest, SetColorSetsTheAttributeOrRefuses) {
  struct Case {
    int foreground, background;
    int attribute;  // -1: refused with error 5
  };
  // 15 on 1 gives 16 + 15 = 31; 7 on 9 shows background 9 as 1, 16 + 7 = 23.
  const std::vector<Case> cases = {
      {15, 1, 31}, {15, 0, 15},   {11, 0, 11}, {12, 0, 12}, {7, 0, 7},   {31, 0, 143},
      {7, 9, 23},  {16, 15, 240}, {32, 0, -1}, {7, 16, -1}, {-1, 0, -1}, {0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.foreground) + "," + std::to_string(c.background));
    // A known attribute, 16 * 3 + 2 = 0x32, that each refused call must leave as it is.
    SetColor(s, 2, 3);
    if (c.attribute >= 0) {
      SetColor(s, c.foreground, c.background);
      EXPECT_EQ(s.attribute, c.attribute);
      EXPECT_EQ(s.foreground, c.foreground);
      EXPECT_EQ(s.background, c.background);
      Locate(s, 1, 1);
      PrintText(s, "x");
      EXPECT_EQ(CellAt(s, 1, 1).attribute, c.attribute);
    } else {
      EXPECT_THROW(SetColor(s, c.foreground, c.background), FatalErrorSignal);
      EXPECT_EQ(s.attribute, 0x32);
      EXPECT_EQ(s.foreground, 2);
    }
  }
}

TEST_F(ScreenModelTest, ControlBytesActInsideTexts) {
  struct Case {
    std::string name;
    int row, column;  // print position before (column 81 is reached by printing)
    std::string text;
    int endRow, endColumn;
    std::function<void(const Screen&)> check;
  };
  const auto untouched = [](const Screen& t) {
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(RowBytes(t, r), Letters(r)) << "row " << r;
  };
  // A lone control byte still counts as text, so a bell or tab in the pending wrap line-ends to
  // row 6 first. A tab from 80 writes one blank and stops at 81. From column 1 a tab writes 8
  // blanks to column 9, and the ninth cell keeps row 5's 'E'.
  const std::vector<Case> cases = {
      {"bell", 5, 10, "\a", 5, 10, untouched},
      {"bell in the pending wrap", 5, 81, "\a", 6, 1, nullptr},
      {"tab from 1", 5, 1, "\t", 5, 9,
       [](const Screen& t) { EXPECT_EQ(RowBytes(t, 5).substr(0, 9), "        E"); }},
      {"tab from 9", 5, 9, "\t", 5, 17, nullptr},
      {"tab from 73", 5, 73, "\t", 5, 81, nullptr},
      {"tab from 80", 5, 80, "\t", 5, 81,
       [](const Screen& t) { EXPECT_EQ(CellAt(t, 5, 80).byte, ' '); }},
      {"tab in the pending wrap", 5, 81, "\t", 6, 9, nullptr},
      {"tabs after text", 5, 1, "ab\tc", 5, 10, nullptr},
      {"line feed", 5, 10, "\n", 6, 1, untouched},
      {"carriage return", 5, 10, "\r", 6, 1, untouched},
      {"home", 5, 10, "\v", 1, 1, untouched},
      {"home then text", 5, 10, "ab\vcd", 1, 3,
       [](const Screen& t) { EXPECT_EQ(RowBytes(t, 1).substr(0, 3), "cdA"); }},
      {"clear", 5, 10, "ab\fxy", 1, 3,
       [](const Screen& t) {
         // Form feed blanks the whole screen, row 25 included, and homes, so the xy after it lands
         // at 1,1.
         EXPECT_EQ(RowBytes(t, 1), "xy" + std::string(78, ' '));
         EXPECT_EQ(RowBytes(t, 25), std::string(80, ' '));
       }},
      {"right", 5, 10, "\x1c", 5, 11, untouched},
      {"right at column 80", 5, 80, "\x1c", 6, 1, untouched},
      {"right at 80 on row 24", 24, 80, "\x1c", 24, 80, untouched},
      {"right at 80 on row 25", 25, 80, "\x1c", 25, 80, untouched},
      {"right from 80 on row 23", 23, 80, "\x1c", 24, 1, untouched},
      {"left", 5, 10, "\x1d", 5, 9, untouched},
      {"left at column 1", 5, 1, "\x1d", 4, 80, untouched},
      {"left at 1 on row 1", 1, 1, "\x1d", 1, 1, untouched},
      {"left at 1 on row 25", 25, 1, "\x1d", 25, 1, untouched},
      {"left at 1 on row 24", 24, 1, "\x1d", 23, 80, untouched},
      {"up", 5, 10, "\x1e", 4, 10, untouched},
      {"up on row 1", 1, 10, "\x1e", 1, 10, untouched},
      {"up on row 25", 25, 10, "\x1e", 25, 10, untouched},
      {"up on row 24", 24, 10, "\x1e", 23, 10, untouched},
      {"down", 5, 10, "\x1f", 6, 10, untouched},
      {"down on row 23", 23, 10, "\x1f", 24, 10, untouched},
      {"down on row 24", 24, 10, "\x1f", 24, 10, untouched},
      {"down on row 25", 25, 10, "\x1f", 25, 10, untouched},
      {"moves then text", 5, 10, std::string("\x1f\x1c", 2) + "z", 6, 12,
       [](const Screen& t) { EXPECT_EQ(CellAt(t, 6, 11).byte, 'z'); }},
      {"byte 0 takes a cell", 5, 10, std::string("ab\0", 3), 5, 13,
       [](const Screen& t) {
         // Byte 0 is a glyph here: it takes column 12 in attribute 7 and moves the column on.
         EXPECT_EQ(CellAt(t, 5, 12), (Cell{0, 7}));
       }},
      {"byte 8 is a glyph", 5, 10, "a\bb", 5, 13,
       [](const Screen& t) { EXPECT_EQ(RowBytes(t, 5).substr(9, 3), "a\bb"); }},
      {"byte 225", 5, 10, "v2.00\xE1", 5, 16,
       [](const Screen& t) { EXPECT_EQ(CellAt(t, 5, 15).byte, 225); }},
      {"glyphs 14 to 27 and 127", 5, 1, "\x0e\x1a\x1b\x7f", 5, 5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillRowsWithLetters(s);
    SetColor(s, 7, 0);
    if (c.column == 81) {
      Locate(s, c.row, 80);
      CellAt(s, c.row, 80).byte = 'x';
      // Reach the pending wrap without changing the row's letters.
      s.printColumn = 81;
    } else {
      Locate(s, c.row, c.column);
    }
    // s persists across the cases of the loop, so bells are compared as a difference.
    const unsigned long bells = s.bells;
    PrintText(s, c.text);
    ExpectPosition(c.endRow, c.endColumn);
    // Exactly one bell for the lone bell byte, none for any other text, tabs and cursor moves
    // included.
    EXPECT_EQ(s.bells - bells, c.text == "\a" ? 1u : 0u);
    if (c.check) c.check(s);
  }
}

TEST_F(ScreenModelTest, ClearScreenBlanksEveryRowInTheCurrentColours) {
  FillRowsWithLetters(s);
  SetColor(s, 15, 1);
  Locate(s, 25, 80);
  ClearScreen(s);
  ExpectPosition(1, 1);
  for (const Cell& c : s.cells) EXPECT_EQ(c, (Cell{32, 31}));
  EXPECT_EQ(s.attribute, 31);
}

TEST_F(ScreenModelTest, StartupScreenLayout) {
  // Row 1 must match the title in its attribute across all 80 columns, and row 3 columns 5 to 29
  // the status; column 30 is back in attribute 7, with the print position there.
  test::DrawStartup(s);
  EXPECT_EQ(RowBytes(s, 1), test::StartupTitleRow());
  for (int c = 1; c <= 80; ++c)
    EXPECT_EQ(CellAt(s, 1, c).attribute, test::kStartupTitleAttribute) << c;
  EXPECT_EQ(RowBytes(s, 3).substr(4, 25), test::kStartupStatus);
  EXPECT_EQ(CellAt(s, 3, 5).attribute, test::kStartupStatusAttribute);
  EXPECT_EQ(CellAt(s, 3, 30).attribute, 7);
  ExpectPosition(3, 30);
}

TEST_F(ScreenModelTest, ReportStartsBelowThePrintPositionAndOverwritesOnlyItsLength) {
  FillRowsWithLetters(s);
  Locate(s, 10, 30);
  const std::string report = "Error 05 occurred in line 0 of module TLVMNT   at address 0000:0000";
  // CR at 10,30 goes to column 1 and LF to row 11, so row 10 keeps all its letters; the report
  // fills 67 cells of row 11, and the other 13 keep 'K'.
  WriteReport(s, "\r\n" + report + "\r\n");
  EXPECT_EQ(RowBytes(s, 10), Letters(10));
  EXPECT_EQ(RowBytes(s, 11), report + std::string(13, 'K'));
  ExpectPosition(12, 1);
  // The leading CR LF passes row 12 without blanking it; the prompt's 31 bytes leave the position
  // at 13,32, with no line end after it.
  WriteReport(s, "\r\nHit any key to return to system");
  EXPECT_EQ(RowBytes(s, 12), Letters(12));  // the row passed over
  EXPECT_EQ(RowBytes(s, 13).substr(0, 32), "Hit any key to return to system" + std::string(1, 'M'));
  ExpectPosition(13, 32);
  WriteReport(s, "\r\n");
  ExpectPosition(14, 1);
}

TEST_F(ScreenModelTest, ReportAtTheBottomScrollsTheView) {
  for (int row : {24, 25}) {
    SCOPED_TRACE(row);
    FillRowsWithLetters(s);
    Locate(s, row, 81 - 1);
    PrintText(s, "z");  // the pending wrap
    // From the pending wrap, CR returns to column 1 of the same row and LF scrolls, with row 25
    // first landing on 24; the word goes on row 24 and the final LF scrolls it up to row 23.
    WriteReport(s, "\r\nReport\r\n");
    ExpectPosition(24, 1);
    EXPECT_EQ(RowBytes(s, 23), "Report" + std::string(74, ' '));
    EXPECT_EQ(RowBytes(s, 24), std::string(80, ' '));
    // Column 80 of row 25 may hold the 'z', so only the first 79 letters are compared.
    EXPECT_EQ(RowBytes(s, 25).substr(0, 79), Letters(25).substr(0, 79));
  }
}

}  // namespace
}  // namespace tlv

namespace tlv {
namespace {

// Text lines, for a terminal that cannot take the screen: glyphs in UTF-8,
// LF line ends, the layout's blanks left out, a bell kept.
TEST(TextLinesTest, LinesAreGlyphsWithoutTheLayoutsBlanks) {
  const struct {
    const char* name;
    std::function<void(Screen&)> run;
    std::string expected;
  } cases[] = {
      {"a name after its padding, then its mark",
       [](Screen& t) {
         PrintText(t, std::string(50, ' '));
         PrintText(t, "MARY ROE");
         PrintLine(t, " (purged)");
       },
       "MARY ROE (purged)\n"},
      {"tab stops become one blank",
       [](Screen& t) {
         PrintText(t, "TlvMnt");
         TabTo(t, 28);
         PrintLine(t, "Talverin");
       },
       "TlvMnt Talverin\n"},
      {"a line of blanks and bytes 0 is not written",
       [](Screen& t) {
         PrintLine(t, std::string(80, ' '));
         PrintLine(t, std::string("  \0 ", 4));
         PrintLine(t, "x");
       },
       "x\n"},
      {"control bytes of a name are glyphs, byte 0 inside a blank",
       [](Screen& t) { PrintLine(t, std::string("A\x1b[2J\0B\xE1\x7f", 9)); },
       "A\u2190[2J B\u00DF\u2302\n"},
      {"two blanks inside stay, three are one", [](Screen& t) { PrintLine(t, "A  B   C"); },
       "A  B C\n"},
      {"a bell stays a bell", [](Screen& t) { PrintText(t, "\a"); }, "\a\n"},
      {"the report and the prompt: shown before the key, ended after it",
       [](Screen& t) {
         WriteReport(t, "\r\nError 53\r\n");
         WriteReport(t, "\r\nHit any key");
         // Stands for the key typed after the prompt: the prompt must already be out before it,
         // and the line end comes after.
         t.terminal->Write("|", 1);  // the key
         WriteReport(t, "\r\n");
       },
       "Error 53\nHit any key|\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryTerminal terminal;
    Screen s;
    // Standard output is a terminal that cannot take the console, so the screen takes stream mode
    // in the text-line form.
    StartScreenFor(s, &terminal, true, false);
    ASSERT_TRUE(s.streamMode);
    ASSERT_EQ(s.streamForm, StreamForm::TextLines);
    c.run(s);
    FinishScreen(s);
    EXPECT_EQ(terminal.output, c.expected);
  }
}

// Which form the screen takes: the console only on a terminal that fits;
// the bytes unchanged to anything that is not a terminal; nothing when quiet.
TEST(TextLinesTest, ScreenFormFollowsTheTerminalAndQuiet) {
  const struct {
    bool stdoutIsTerminal;
    bool fits;
    bool quiet;
    bool streamMode;
    StreamForm form;
  } cases[] = {
      {true, true, false, false, StreamForm::Bytes},
      {true, false, false, true, StreamForm::TextLines},
      {false, false, false, true, StreamForm::Bytes},
      {false, true, false, true, StreamForm::Bytes},
      {true, true, true, true, StreamForm::Nothing},
      {false, false, true, true, StreamForm::Nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stdoutIsTerminal << c.fits << c.quiet);
    test::MemoryTerminal terminal;
    Screen s;
    // quiet is set before StartScreenFor, which reads it to force stream mode and the Nothing
    // form.
    s.quiet = c.quiet;
    StartScreenFor(s, &terminal, c.stdoutIsTerminal, c.fits);
    EXPECT_EQ(s.streamMode, c.streamMode);
    if (s.streamMode) {
      EXPECT_EQ(s.streamForm, c.form);
    }
    PrintLine(s, "x");
    WriteReport(s, "\r\nError 53\r\n");
    FinishScreen(s);
    // A quiet screen writes nothing, even for a printed line and a report.
    if (c.quiet) {
      EXPECT_EQ(terminal.output, "");
    }
  }
}

}  // namespace
}  // namespace tlv
