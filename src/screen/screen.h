// The text screen: an 80 x 25 model of character cells (byte + colour
// attribute), a print position with the pending wrap, a view of rows 1 to 24
// that scrolls while row 25 stays. In console mode the model is mirrored on
// the terminal; in stream mode the printed bytes go to standard output.
//
// Console mode never writes to the terminal per operation: the operations only
// change cells and mark rows dirty, and the renderer sends the cells that
// differ from what it drew last, at most once per frame interval (the final
// state is always drawn by WriteReport, FinishScreen and DrawScreen).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/code_page_437.h"  // GlyphUtf8, for the screen's users
#include "runtime/text.h"
#include "screen/colours.h"

namespace tlv {

class Terminal;

struct Cell {
  std::uint8_t byte = 32;
  std::uint8_t attribute = 7;

  friend bool operator==(const Cell&, const Cell&) = default;
};

inline constexpr int kScreenWidth = 80;
inline constexpr int kScreenHeight = 25;

// What the renderer knows about the terminal. Only console mode uses it.
struct ScreenRenderer {
  // The cells as last sent to the terminal.
  std::array<Cell, kScreenWidth * kScreenHeight> drawn{};
  // Rows whose cells may differ from `drawn` (index row - 1).
  std::array<bool, kScreenHeight> dirtyRows{};
  bool dirty = false;
  // The terminal has been cleared once and every cell drawn in full.
  bool started = false;
  // Cursor hidden and autowrap off; undone by FinishScreen.
  bool modesSet = false;
  bool framed = false;  // a frame has been drawn at lastFrameMillis
  std::uint64_t lastFrameMillis = 0;
  bool belled = false;  // a bell has been sent at lastBellMillis
  std::uint64_t lastBellMillis = 0;
  bool bellPending = false;  // a bell that waits for the next frame
  std::string out;           // the frame being built, kept to reuse its memory
  unsigned long frames = 0;  // frames sent, for tests and measurements
};

// What stream mode writes: the bytes as they are (output that is not a
// terminal), text lines (a terminal that cannot take the screen: UTF-8
// glyphs, LF line ends, the layout's blanks left out) or nothing at all (the
// quiet run record).
enum class StreamForm { Bytes, TextLines, Nothing };

struct Screen {
  static constexpr int kWidth = kScreenWidth;
  static constexpr int kHeight = kScreenHeight;
  // The shortest time between two frames sent to the terminal.
  static constexpr std::uint64_t kFrameMillis = 40;

  std::array<Cell, kWidth * kHeight> cells{};
  int printRow = 1;
  int printColumn = 1;  // kWidth + 1 is the pending wrap
  int foreground = kLightGrey;
  int background = kBlack;
  std::uint8_t attribute = 7;  // light grey on black
  bool streamMode = true;
  StreamForm streamForm = StreamForm::Bytes;
  // Asked for before the run starts: no screen texts at all.
  bool quiet = false;
  // Text lines: the bytes of the line not yet written, and whether a part of
  // it has been (before a prompt or a report).
  std::string textLine;
  bool textLineStarted = false;
  int streamColumn = 1;
  Terminal* terminal = nullptr;  // where output goes; none in model-only tests
  // Set from NO_COLOR before StartScreen: the terminal gets no colours.
  bool noColor = false;
  // Bells sounded in console mode (the terminal may merge close ones).
  unsigned long bells = 0;
  ScreenRenderer renderer;
};

// Cell at (row, column), both from 1.
inline Cell& CellAt(Screen& s, int row, int column) {
  return s.cells[static_cast<std::size_t>((row - 1) * Screen::kWidth + (column - 1))];
}
inline const Cell& CellAt(const Screen& s, int row, int column) {
  return s.cells[static_cast<std::size_t>((row - 1) * Screen::kWidth + (column - 1))];
}

// The rule printing follows in both modes: a non-empty text that does not
// fit on the rest of the row starts on the next one. `column` is the print or
// the stream column.
bool NeedsLineEndFirst(int column, std::size_t length);

// Decides the output mode and connects the terminal, before the first operation.
// Writes nothing.
void StartScreen(Screen& screen, Terminal* terminal, bool streamMode);

// Connects the terminal for a run on standard output: the console when it is
// a terminal that can take it (`fits`), else stream mode, written as text
// lines to a terminal and as bytes to anything else; nothing when the screen
// is quiet. Writes nothing.
void StartScreenFor(Screen& screen, Terminal* terminal, bool stdoutIsTerminal, bool fits);

// From now on the screen writes nothing (the quiet run record). Only before
// the first operation.
void SilenceScreen(Screen& screen);

void ClearScreen(Screen& screen);
void SetColor(Screen& screen, int foreground, int background);  // refusals: error 5
void Locate(Screen& screen, int row, int column);               // refusals: error 5
void PrintText(Screen& screen, std::string_view text);
void PrintLine(Screen& screen, const Text& text);
void TabTo(Screen& screen, int column);

// The failure report and the end-of-run prompt, written as a teletype does:
// CR goes to column 1, LF one row down (scrolling the view at its end), every
// other byte a glyph at the print position. Stream mode: the bytes unchanged.
// Console mode draws the result at once.
void WriteReport(Screen& screen, const Text& bytes);

// Console mode: sends every change not yet drawn now, regardless of the
// frame interval. Nothing in stream mode.
void DrawScreen(Screen& screen);

// End of the run: the final state drawn, the cursor shown again at the print
// position, terminal modes as they were. Safe to call more than once.
void FinishScreen(Screen& screen);

}  // namespace tlv
