// The console renderer against a small strict terminal emulator: what the
// terminal shows must be the model, and nothing but positioned cells, colours
// and the few mode switches may reach it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/terminal.h"
#include "screen/screen.h"
#include "support/memory_terminal.h"
#include "support/startup_screen.h"

namespace tlv {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns the code point, or -1.
long DecodeUtf8(const std::string& text, std::size_t& i) {
  // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four. A continuation byte or any other lead byte is consumed on its own and reported as -1.
  const auto b0 = static_cast<unsigned char>(text[i]);
  int extra = 0;
  long cp = 0;
  if (b0 < 0x80) {
    cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F;
    extra = 1;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F;
    extra = 2;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07;
    extra = 3;
  } else {
    ++i;
    return -1;
  }
  ++i;
  // Each continuation byte must be 10xxxxxx and adds six bits: C3 A9 gives (0x03 << 6) | 0x29 =
  // 0xE9. On a bad byte i is left on it, so the caller resumes there.
  for (int k = 0; k < extra; ++k, ++i) {
    if (i >= text.size()) return -1;
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

// An 80 x 25 terminal that understands exactly the sequences the renderer may
// send and records everything else as an error.
struct FakeVt {
  struct VtCell {
    std::string glyph = " ";
    int fg = 39;  // SGR code; 39 and 49 are the defaults
    int bg = 49;
    bool blink = false;
  };
  // Row-major: row r, column c is at (r - 1) * 80 + c - 1.
  std::array<VtCell, 80 * 25> cells{};
  int row = 1, column = 1;
  bool atRightEdge = false;  // column 80 written, cursor not moved since
  bool cursorVisible = true;
  bool autowrap = true;
  int fg = 39, bg = 49;
  bool blink = false;
  int bells = 0;
  long cellsWritten = 0;
  std::vector<std::string> errors;

  void Feed(const std::string& out) {
    std::size_t i = 0;
    while (i < out.size()) {
      const auto b = static_cast<unsigned char>(out[i]);
      if (b == 0x1B) {
        i = Escape(out, i);
      } else if (b == 7) {
        ++bells;
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        errors.push_back("raw control byte " + std::to_string(b));
        ++i;
      } else {
        const std::size_t start = i;
        const long cp = DecodeUtf8(out, i);
        // Code points 0x80 to 0x9F are C1 controls, counted as bad glyphs; continue is enough
        // because DecodeUtf8 has already advanced i.
        if (cp < 0 || (cp >= 0x80 && cp < 0xA0)) {
          errors.push_back("bad glyph");
          continue;
        }
        Put(out.substr(start, i - start));
      }
    }
  }

  void Put(const std::string& glyph) {
    // Two rules the renderer must keep: no glyph after column 80 without a cursor move, and no
    // glyph until automatic wrap has been switched off with ?7l.
    if (atRightEdge) errors.push_back("glyph written past column 80");
    if (autowrap) errors.push_back("glyph written with automatic wrap on");
    VtCell& c = cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
    c = VtCell{glyph, fg, bg, blink};
    ++cellsWritten;
    // At column 80 the cursor does not advance; atRightEdge stands for the terminal's pending-wrap
    // state until the next cursor move.
    if (column == 80) {
      atRightEdge = true;
    } else {
      ++column;
    }
  }

  // Only CSI sequences are accepted: ESC [, an optional '?', decimal parameters separated by ';',
  // and one final byte.
  std::size_t Escape(const std::string& out, std::size_t i) {
    if (i + 1 >= out.size() || out[i + 1] != '[') {
      errors.push_back("escape other than CSI");
      return i + 1;
    }
    std::size_t j = i + 2;
    bool privateMode = false;
    if (j < out.size() && out[j] == '?') {
      privateMode = true;
      ++j;
    }
    std::vector<int> params;
    int value = -1;
    while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) {
      if (out[j] == ';') {
        // An empty parameter counts as 0, as in "ESC[;5H".
        params.push_back(value < 0 ? 0 : value);
        value = -1;
      } else {
        value = (value < 0 ? 0 : value * 10) + (out[j] - '0');
      }
      ++j;
    }
    // Pushes the last parameter; "ESC[m" leaves the list empty, which the 'm' branch treats as a
    // reset.
    if (value >= 0 || !params.empty()) params.push_back(value < 0 ? 0 : value);
    if (j >= out.size()) {
      errors.push_back("unfinished CSI");
      return j;
    }
    const char final = out[j];
    // The only private modes accepted are 25 (cursor) and 7 (automatic wrap), each set with h and
    // cleared with l.
    if (privateMode && (final == 'h' || final == 'l') && params.size() == 1 &&
        (params[0] == 25 || params[0] == 7)) {
      (params[0] == 25 ? cursorVisible : autowrap) = final == 'h';
    } else if (!privateMode && final == 'H') {
      // A missing row or column defaults to 1, so "ESC[H" goes to the top left.
      row = !params.empty() ? params[0] : 1;
      column = params.size() > 1 ? params[1] : 1;
      atRightEdge = false;
      if (row < 1 || row > 25 || column < 1 || column > 80) errors.push_back("cursor off screen");
    } else if (!privateMode && final == 'J' && params == std::vector<int>{2}) {
      // Cleared cells take the current background; the renderer resets colours before clearing, so
      // this is 49, the default.
      for (VtCell& c : cells) c = VtCell{" ", 39, bg, false};
    } else if (!privateMode && final == 'm') {
      if (params.empty()) params.push_back(0);
      for (int p : params) {
        if (p == 0) {
          fg = 39;
          bg = 49;
          blink = false;
        } else if (p == 5) {
          blink = true;
        } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
          fg = p;
        } else if (p >= 40 && p <= 47) {
          bg = p;
        } else {
          errors.push_back("SGR " + std::to_string(p));
        }
      }
    } else {
      errors.push_back(std::string("CSI ending in ") + final);
    }
    return j + 1;
  }
};

// The same PC-to-ANSI colour order as the renderer's, held separately so the expectation does not
// reuse the code under test.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Every cell of the terminal shows the model's cell.
void ExpectShowsModel(const FakeVt& vt, const Screen& s, bool colours = true) {
  int mismatches = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell& m = CellAt(s, r, c);
      const FakeVt::VtCell& t = vt.cells[static_cast<std::size_t>((r - 1) * 80 + c - 1)];
      const int fg = m.attribute & 15;
      // With colours off only the defaults 39 and 49 are expected; blinking is still compared.
      const int wantFg = colours ? (fg < 8 ? 30 : 90) + kAnsi[fg & 7] : 39;
      const int wantBg = colours ? 40 + kAnsi[(m.attribute >> 4) & 7] : 49;
      const bool ok = t.glyph == GlyphUtf8(m.byte) && t.fg == wantFg && t.bg == wantBg &&
                      t.blink == ((m.attribute & 128) != 0);
      // Only the first five mismatches are reported, so one bad frame does not flood the output.
      if (!ok && ++mismatches <= 5) {
        ADD_FAILURE() << "cell " << r << "," << c << " shows '" << t.glyph << "' " << t.fg << "/"
                      << t.bg << " for byte " << int(m.byte) << " attribute " << int(m.attribute);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class ScreenRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terminal.stdoutIsTerminal = true;
    StartScreen(s, &terminal, false);
  }
  // Feeds what the renderer sent since the last call to the emulator.
  std::string Pump() {
    // Only the bytes appended since the last call are fed, so the emulator sees each byte once and
    // in order.
    std::string fresh = terminal.output.substr(fed);
    fed = terminal.output.size();
    vt.Feed(fresh);
    return fresh;
  }
  void StartupScreen() { test::DrawStartup(s); }
  test::MemoryTerminal terminal;
  Screen s;
  FakeVt vt;
  std::size_t fed = 0;
};

TEST_F(ScreenRenderTest, NothingIsSentBeforeTheFirstOperation) {
  // Ending and changing the model before anything was drawn must leave the terminal output empty.
  FinishScreen(s);
  Locate(s, 3, 3);
  SetColor(s, 12, 0);
  FinishScreen(s);
  EXPECT_EQ(terminal.output, "");
}

TEST_F(ScreenRenderTest, TerminalShowsTheModelAfterEveryFrame) {
  std::string name;
  for (int b = 0; b < 256; ++b) {
    // The name holds every byte value except 7, 9 to 13 and 28 to 31, byte 0 and the other low
    // bytes included.
    if (b != 7 && b != 9 && b != 10 && b != 11 && b != 12 && b != 13 && (b < 28 || b > 31)) {
      name += static_cast<char>(b);
    }
  }
  StartupScreen();
  Pump();
  EXPECT_FALSE(vt.cursorVisible);
  EXPECT_FALSE(vt.autowrap);
  unsigned long frames = s.renderer.frames;
  for (int step = 0; step < 60; ++step) {
    // 17 ms per step makes frames fall due now and then; the model is compared only after steps
    // that produced a frame, since between frames the terminal may lag behind.
    terminal.millis += 17;
    SetColor(s, step % 32, step % 16);
    Locate(s, 3 + step % 23, 1 + step % 50);
    // Each step starts three bytes further into the name; at step 59 that is 177 of its 242 bytes.
    PrintText(s, name.substr(static_cast<std::size_t>(step * 3)));
    if (step % 7 == 0) PrintLine(s, "");  // scrolls once the rows run out
    if (step == 40) PrintText(s, "\f");
    Pump();
    if (s.renderer.frames != frames) {
      frames = s.renderer.frames;
      SCOPED_TRACE("frame after step " + std::to_string(step));
      ExpectShowsModel(vt, s);
    }
  }
  FinishScreen(s);
  Pump();
  ExpectShowsModel(vt, s);
  // front() is evaluated only when the expectation fails, that is when the list is not empty,
  // because gtest streams the message only on failure.
  EXPECT_TRUE(vt.errors.empty()) << vt.errors.front();
  EXPECT_TRUE(vt.cursorVisible);
  EXPECT_TRUE(vt.autowrap);
  EXPECT_EQ(vt.row, s.printRow);
  EXPECT_EQ(vt.column, std::min(s.printColumn, 80));
  EXPECT_GT(s.renderer.frames, 20u);
}

TEST_F(ScreenRenderTest, OnlyChangedCellsAreSent) {
  ClearScreen(s);
  Pump();
  // 80 columns times 25 rows.
  EXPECT_EQ(vt.cellsWritten, 2000);  // the first frame draws every cell
  StartupScreen();
  DrawScreen(s);
  Pump();
  const long before = vt.cellsWritten;
  // A copy of the cells as drawn, to count afterwards how many really changed.
  const auto drawn = s.cells;

  // The clock stands still: every change below waits for DrawScreen.
  Locate(s, 3, 24);
  PrintText(s, std::string(36, ' '));
  Locate(s, 3, 24);
  PrintText(s, "JOHN SMITH");
  DrawScreen(s);
  Pump();
  long changed = 0;
  // Blanks written over blanks do not count; only cells whose byte or attribute differ do.
  for (std::size_t i = 0; i < drawn.size(); ++i) changed += !(drawn[i] == s.cells[i]);
  EXPECT_GT(changed, 10);
  // At most the 36 cells of the field can change.
  EXPECT_LT(changed, 37);
  EXPECT_EQ(vt.cellsWritten - before, changed);

  // The same name again: the row is touched but no cell changes.
  const std::size_t size = terminal.output.size();
  Locate(s, 3, 24);
  PrintText(s, std::string(36, ' '));
  Locate(s, 3, 24);
  PrintText(s, "JOHN SMITH");
  DrawScreen(s);
  // The rows were marked but every cell equals what was drawn, and the modes are already set, so
  // the frame is empty and nothing is written.
  EXPECT_EQ(terminal.output.size(), size);
  ExpectShowsModel(vt, s);
}

TEST_F(ScreenRenderTest, FramesAreSentAtABoundedRateAndTheFinalStateAlways) {
  StartupScreen();
  const unsigned long first = s.renderer.frames;
  // The first frame goes out at once because no frame has been drawn yet.
  EXPECT_EQ(first, 1u);  // the first change is drawn at once
  // With the clock standing still nothing more is sent, however much is printed.
  const std::size_t size = terminal.output.size();
  for (int i = 0; i < 10000; ++i) {
    Locate(s, 3, 24);
    PrintText(s, "NAME " + std::to_string(i));
  }
  // With the clock standing still no frame interval ever passes, so DrawIfDue never draws.
  EXPECT_EQ(terminal.output.size(), size);
  // One millisecond per name: about one frame per frame interval.
  for (int i = 0; i < 4000; ++i) {
    ++terminal.millis;
    Locate(s, 3, 24);
    PrintText(s, "NAME " + std::to_string(i));
  }
  // 4000 ms give 4000 / kFrameMillis frames, give or take one for the frames at either end.
  EXPECT_GE(s.renderer.frames - first, 4000 / Screen::kFrameMillis - 1);
  EXPECT_LE(s.renderer.frames - first, 4000 / Screen::kFrameMillis + 1);
  PrintText(s, " LAST");
  FinishScreen(s);
  Pump();
  ExpectShowsModel(vt, s);
  EXPECT_EQ(vt.row, 3);
  // Column 24 plus "NAME 3999" (9 bytes) plus " LAST" (5 bytes).
  EXPECT_EQ(vt.column, 24 + 9 + 5);
  // A second end sends nothing.
  const std::size_t finished = terminal.output.size();
  FinishScreen(s);
  // The first end cleared modesSet and left nothing marked or pending, so RestoreTerminal returns
  // before writing.
  EXPECT_EQ(terminal.output.size(), finished);
  EXPECT_TRUE(vt.errors.empty()) << vt.errors.front();
}

TEST_F(ScreenRenderTest, ColoursMapToTheirAnsiCodes) {
  struct Case {
    int foreground, background;
    int fg, bg;  // SGR codes
    bool blink;
  };
  // Expected codes follow the PC palette: 4 (red) gives 31, 12 (bright red) gives 91, 20 is
  // blinking red 31, and a background of 9 gives 44, the same as 1.
  const std::vector<Case> cases = {
      {0, 0, 30, 40, false},  {1, 0, 34, 40, false},  {2, 0, 32, 40, false},
      {3, 0, 36, 40, false},  {4, 0, 31, 40, false},  {5, 0, 35, 40, false},
      {6, 0, 33, 40, false},  {7, 0, 37, 40, false},  {8, 0, 90, 40, false},
      {9, 0, 94, 40, false},  {11, 0, 96, 40, false}, {12, 0, 91, 40, false},
      {14, 0, 93, 40, false}, {15, 1, 97, 44, false}, {7, 4, 37, 41, false},
      {7, 6, 37, 43, false},  {7, 9, 37, 44, false},  {31, 0, 97, 40, true},
      {20, 2, 31, 42, true},
  };
  ClearScreen(s);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SetColor(s, cases[i].foreground, cases[i].background);
    Locate(s, 5, static_cast<int>(i) + 1);
    PrintText(s, "x");
  }
  FinishScreen(s);
  Pump();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::to_string(cases[i].foreground) + "," + std::to_string(cases[i].background));
    // Row 5 starts at index 4 * 80, and case i sits in column i + 1.
    const FakeVt::VtCell& c = vt.cells[4 * 80 + i];
    EXPECT_EQ(c.glyph, "x");
    EXPECT_EQ(c.fg, cases[i].fg);
    EXPECT_EQ(c.bg, cases[i].bg);
    EXPECT_EQ(c.blink, cases[i].blink);
  }
  EXPECT_TRUE(vt.errors.empty()) << vt.errors.front();
}

TEST_F(ScreenRenderTest, NoColorDropsTheColoursButNotTheText) {
  s.noColor = true;
  StartupScreen();
  SetColor(s, 31, 4);
  PrintText(s, "!");
  FinishScreen(s);
  Pump();
  ExpectShowsModel(vt, s, false);
  EXPECT_EQ(vt.cells[3].glyph, "T");
  EXPECT_TRUE(vt.cells[2 * 80 + 29].blink);  // blinking is not a colour
  // After the reset no colour code may follow; "[0;5;" would be blinking followed by a colour.
  for (const char* code : {"[0;3", "[0;4", "[0;9", "[0;5;"}) {
    EXPECT_EQ(terminal.output.find(std::string("\x1b") + code), std::string::npos) << code;
  }
  EXPECT_TRUE(vt.errors.empty()) << vt.errors.front();
}

TEST_F(ScreenRenderTest, BellSoundsAfterWhatWasPrintedBeforeIt) {
  StartupScreen();
  SetColor(s, 12, 0);
  PrintText(s, "\a");
  PrintLine(s, " *  TALVERIN.CFG NOT FOUND  * ");
  FinishScreen(s);
  const std::string& out = terminal.output;
  const std::size_t bell = out.find('\a');
  ASSERT_NE(bell, std::string::npos);
  // The startup screen's text comes before the bell and the line printed after it comes later, so
  // the frame before the bell carried what was printed before it.
  EXPECT_LT(out.find("LOADING"), bell);
  EXPECT_GT(out.find("NOT FOUND"), bell);
  EXPECT_EQ(s.bells, 1u);

  // Many bells at once are merged: the terminal rings at most once per frame.
  PrintText(s, std::string(1000, '\a'));
  FinishScreen(s);
  Pump();
  EXPECT_EQ(s.bells, 1001u);
  // The 1000 bells come within one frame interval of the first and are merged into one pending
  // bell, which the end draws; with the first bell that makes two rings, and the range allows one
  // frame more.
  EXPECT_LE(vt.bells, 3);
  EXPECT_GE(vt.bells, 2);
  EXPECT_TRUE(vt.errors.empty()) << vt.errors.front();
}

TEST_F(ScreenRenderTest, ReportIsDrawnAtOnce) {
  StartupScreen();
  const int flushes = terminal.flushes;
  WriteReport(s, "\r\nError 05 occurred\r\n");
  Pump();
  // The report is flushed at once instead of waiting for the frame interval.
  EXPECT_GT(terminal.flushes, flushes);
  ExpectShowsModel(vt, s);
  EXPECT_EQ(vt.cells[3 * 80].glyph, "E");
  EXPECT_FALSE(vt.cursorVisible);  // shown again only at the end
  FinishScreen(s);
  Pump();
  EXPECT_TRUE(vt.cursorVisible);
  // The report's final CR LF leaves the print position at row 5, column 1.
  EXPECT_EQ(vt.row, 5);
  EXPECT_EQ(vt.column, 1);
}

TEST_F(ScreenRenderTest, CursorEndsInColumn80AfterAFullRow) {
  ClearScreen(s);
  Locate(s, 7, 1);
  PrintText(s, std::string(80, '-'));
  FinishScreen(s);
  Pump();
  EXPECT_EQ(vt.row, 7);
  // After 80 columns the print column lies past the edge; RestoreTerminal clamps it to 80.
  EXPECT_EQ(vt.column, 80);
  EXPECT_TRUE(vt.errors.empty()) << vt.errors.front();
}

}  // namespace
}  // namespace tlv
