// The text screen's operations and its console cell model.
#include "screen/screen.h"

#include <algorithm>
#include <cstring>

#include "host/terminal.h"
#include "runtime/failure.h"
#include "screen/ansi_renderer.h"
#include "screen/stream_writer.h"

namespace tlv {
namespace {

constexpr int kW = Screen::kWidth;
constexpr int kH = Screen::kHeight;

// Bytes with an action of their own when printed on the console.
constexpr std::array<bool, 256> kControlBytes = [] {
  std::array<bool, 256> table{};
  // Bell, tab, LF, VT (home), FF (clear), CR and the four cursor moves 28 to 31; every other byte,
  // including 0, 8, 27 and 127, is written as a glyph cell.
  for (int b : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) table[static_cast<std::size_t>(b)] = true;
  return table;
}();

// The failure report's own control bytes.
constexpr std::array<bool, 256> kTeletypeBytes = [] {
  std::array<bool, 256> table{};
  // In a report only LF and CR act; bell, tab and the cursor moves are printed as glyphs.
  table[10] = true;
  table[13] = true;
  return table;
}();

// ---------------------------------------------------------------------------
// The console model.

void SoundBell(Screen& s) {
  ++s.bells;
  RingBell(s);
}

void ScrollView(Screen& s) {
  Cell* cells = s.cells.data();
  // Moves rows 2 to 24 up one row (23 rows of 80 cells; memmove because the ranges overlap), then
  // blanks row 24 in the current attribute; row 25 is never touched.
  std::memmove(cells, cells + kW, sizeof(Cell) * static_cast<std::size_t>(kW * (kH - 2)));
  std::fill(cells + kW * (kH - 2), cells + kW * (kH - 1), Cell{32, s.attribute});
  MarkRows(s, 1, kH - 1);
}

// One row down, scrolling the view on its last row; row 25 lands on row 24.
void RowDown(Screen& s) {
  // From row 25 the position moves up to 24 before the scroll, so row 25's text stays where it is;
  // from row 24 the scroll alone makes room; rows 1 to 23 just step down without touching any
  // cell.
  if (s.printRow == kH) {
    s.printRow = kH - 1;
    ScrollView(s);
  } else if (s.printRow == kH - 1) {
    ScrollView(s);
  } else {
    ++s.printRow;
  }
}

void LineEnd(Screen& s) {
  s.printColumn = 1;
  RowDown(s);
}

void ClearCells(Screen& s) {
  s.cells.fill(Cell{32, s.attribute});
  MarkRows(s, 1, kH);
  s.printRow = 1;
  s.printColumn = 1;
}

// Writes n glyph cells taken from `bytes` (or n blanks when bytes is null),
// a row at a time: the pending wrap makes its line end before the next cell.
void WriteCells(Screen& s, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    if (s.printColumn > kW) LineEnd(s);
    const std::size_t room = static_cast<std::size_t>(kW + 1 - s.printColumn);
    // k is what fits on this row: at column 75 with n = 10, six cells go here and the column
    // reaches 81; the next pass line-ends and writes the other four. A text ending exactly at
    // column 80 therefore leaves the view unscrolled until something more is written.
    const std::size_t k = std::min(n, room);
    Cell* cell = &CellAt(s, s.printRow, s.printColumn);
    const std::uint8_t a = s.attribute;
    if (bytes != nullptr) {
      for (std::size_t i = 0; i < k; ++i) cell[i] = Cell{bytes[i], a};
      bytes += k;
    } else {
      std::fill(cell, cell + k, Cell{32, a});
    }
    MarkRow(s, s.printRow);
    s.printColumn += static_cast<int>(k);
    n -= k;
  }
}

void ControlByte(Screen& s, std::uint8_t b) {
  switch (b) {
    case 7:
      SoundBell(s);
      break;
    case 9:
      WriteCells(s, nullptr, 1);
      // One blank, then blanks up to the next column 8k+1: from column 3, one blank to 4, then (8
      // - 3) % 8 = 5 more to 9. From column 80 the first blank reaches 81, the second count is 0,
      // and no wrap follows.
      WriteCells(s, nullptr, static_cast<std::size_t>((8 - (s.printColumn - 1) % 8) % 8));
      break;
    case 10:
    case 13:
      LineEnd(s);
      break;
    case 11:
      s.printRow = 1;
      s.printColumn = 1;
      break;
    case 12:
      ClearCells(s);
      break;
    case 28:
      // Right: from column 80 or the pending wrap it goes to column 1 of the next row, but only
      // from rows 1 to 23; on rows 24 and 25 it stays put instead of scrolling.
      if (s.printColumn < kW) {
        ++s.printColumn;
      } else if (s.printRow <= kH - 2) {
        ++s.printRow;
        s.printColumn = 1;
      }
      break;
    case 29:
      if (s.printColumn > 1) {
        --s.printColumn;
      } else if (s.printRow >= 2 && s.printRow <= kH - 1) {
        --s.printRow;
        s.printColumn = kW;
      }
      break;
    case 30:
      if (s.printRow >= 2 && s.printRow <= kH - 1) --s.printRow;
      break;
    case 31:
      if (s.printRow <= kH - 2) ++s.printRow;
      break;
    default:
      break;
  }
}

void ConsolePrint(Screen& s, std::string_view text) {
  const std::size_t n = text.size();
  // An empty text does nothing, not even a line end; PrintLine depends on this to leave the
  // pending wrap with a single line end.
  if (n == 0) return;
  // Control bytes count toward the length, so a lone bell or tab in the pending wrap first moves
  // to the next row.
  if (NeedsLineEndFirst(s.printColumn, n)) LineEnd(s);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && !kControlBytes[p[j]]) ++j;
    if (j > i) WriteCells(s, p + i, j - i);
    if (j < n) ControlByte(s, p[j++]);
    i = j;
  }
}

}  // namespace

bool NeedsLineEndFirst(int column, std::size_t length) {
  // Cells left on the row: column 75 leaves 6, so 10 bytes need a line end; column 81 leaves 0, so
  // any text does. Column 1 never asks for one, and a longer text wraps inside instead.
  const long left = kW - (static_cast<long>(column) - 1);
  return column != 1 && static_cast<long>(length) > left;
}

// ---------------------------------------------------------------------------
// The operations.

void StartScreen(Screen& screen, Terminal* terminal, bool streamMode) {
  screen.terminal = terminal;
  screen.streamMode = streamMode;
  screen.streamColumn = 1;
  screen.foreground = kLightGrey;
  screen.background = kBlack;
  screen.attribute = 7;  // light grey on black
}

void StartScreenFor(Screen& screen, Terminal* terminal, bool stdoutIsTerminal, bool fits) {
  // Quiet forces stream mode and the Nothing form; TextLines is only for a terminal that cannot
  // take the console, and Bytes is set in every other case, console mode included.
  const bool console = stdoutIsTerminal && fits && !screen.quiet;
  StartScreen(screen, terminal, !console);
  if (screen.quiet) {
    screen.streamForm = StreamForm::Nothing;
  } else {
    screen.streamForm = stdoutIsTerminal && !console ? StreamForm::TextLines : StreamForm::Bytes;
  }
}

void SilenceScreen(Screen& screen) {
  screen.quiet = true;
  screen.streamMode = true;
  screen.streamColumn = 1;
  screen.streamForm = StreamForm::Nothing;
}

void ClearScreen(Screen& screen) {
  ClearCells(screen);
  DrawIfDue(screen);
}

void SetColor(Screen& screen, int foreground, int background) {
  // All arguments are checked before any field changes, so a refused call leaves colours and
  // attribute as they were.
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    FatalError(kErrIllegalCall);
  }
  screen.foreground = foreground;
  screen.background = background;
  // Bit 7 is blink for foregrounds 16 to 31, bits 4 to 6 the background (only 0 to 7), bits 0 to 3
  // the foreground: 31 on 0 gives 128 + 15 = 143, 16 on 15 gives 128 + 112 + 0 = 240.
  screen.attribute = static_cast<std::uint8_t>((foreground >= 16 ? 128 : 0) +
                                               16 * (background % 8) + foreground % 16);
}

void Locate(Screen& screen, int row, int column) {
  if (row < 1 || row > kH || column < 1 || column > kW) FatalError(kErrIllegalCall);
  screen.printRow = row;
  screen.printColumn = column;
}

void PrintText(Screen& screen, std::string_view text) {
  if (screen.streamMode) {
    StreamPrint(screen, text);
    return;
  }
  ConsolePrint(screen, text);
  DrawIfDue(screen);
}

void PrintLine(Screen& screen, const Text& text) {
  if (screen.streamMode) {
    StreamPrint(screen, text);
    StreamLineEnd(screen);
    return;
  }
  ConsolePrint(screen, text);
  LineEnd(screen);
  DrawIfDue(screen);
}

void TabTo(Screen& screen, int column) {
  // Negative columns act as 0, columns above 80 are taken modulo 80, and 0 becomes 1: 85 gives 5,
  // while 81 and 160 give 1.
  int n = column < 0 ? 0 : column;
  if (n > kW) n %= kW;
  const int target = n == 0 ? 1 : n;
  if (screen.streamMode) {
    StreamTabTo(screen, target);
    return;
  }
  // A target left of the print position, which is any target from the pending wrap, ends the line
  // first; then blanks in the current attribute fill up to the target, none when it is already
  // there.
  if (target < screen.printColumn) LineEnd(screen);
  WriteCells(screen, nullptr, static_cast<std::size_t>(target - screen.printColumn));
  DrawIfDue(screen);
}

void WriteReport(Screen& screen, const Text& bytes) {
  if (screen.streamMode) {
    StreamReport(screen, bytes);
    return;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && !kTeletypeBytes[p[j]]) ++j;
    if (j > i) WriteCells(screen, p + i, j - i);
    if (j < n) {
      // CR only returns to column 1 and LF only moves down, scrolling at the view's end, so CR LF
      // does both and blanks none of the cells it passes.
      if (p[j] == 13) {
        screen.printColumn = 1;
      } else {
        RowDown(screen);
      }
      ++j;
    }
    i = j;
  }
  DrawScreen(screen);
  if (screen.terminal != nullptr) screen.terminal->Flush();
}

void DrawScreen(Screen& screen) { DrawPending(screen); }

void FinishScreen(Screen& screen) {
  if (screen.terminal == nullptr) return;
  if (screen.streamMode) {
    FinishStream(screen);
    return;
  }
  RestoreTerminal(screen);
}

}  // namespace tlv
