// The text screen: an 80 x 25 model of character cells (byte + colour
// attribute), a print position with the pending wrap, a view of rows 1 to 24
// that scrolls while row 25 stays. In console mode the model is mirrored on
// the terminal; in stream mode the printed bytes go to standard output.
#pragma once

#include <array>
#include <cstdint>

#include "services/text.h"

namespace tlv {

class Terminal;

struct Cell {
  std::uint8_t byte = 32;
  std::uint8_t attribute = 7;
};

struct Screen {
  static constexpr int kWidth = 80;
  static constexpr int kHeight = 25;

  std::array<Cell, kWidth * kHeight> cells{};
  int printRow = 1;
  int printColumn = 1;  // kWidth + 1 is the pending wrap
  int foreground = 7;
  int background = 0;
  std::uint8_t attribute = 7;
  bool streamMode = true;
  bool noColor = false;
  int streamColumn = 1;
  Terminal* terminal = nullptr;  // where output goes; none in model-only tests
};

// Cell at (row, column), both from 1.
inline Cell& CellAt(Screen& s, int row, int column) {
  return s.cells[static_cast<std::size_t>((row - 1) * Screen::kWidth + (column - 1))];
}

// Decides the output mode and connects the terminal, before the first operation.
void StartScreen(Screen& screen, Terminal* terminal, bool streamMode);

void ClearScreen(Screen& screen);
void SetColor(Screen& screen, int foreground, int background);  // refusals: error 5
void Locate(Screen& screen, int row, int column);                // refusals: error 5
void PrintText(Screen& screen, const Text& text);
void PrintLine(Screen& screen, const Text& text);
void TabTo(Screen& screen, int column);

// The failure report and the end-of-run prompt, written as a teletype does:
// CR goes to column 1, LF one row down (scrolling the view at its end), every
// other byte a glyph at the print position. Stream mode: the bytes unchanged.
void WriteReport(Screen& screen, const Text& bytes);

// End of the run: the final state drawn, the cursor shown again at the print
// position, terminal modes as they were. Safe to call more than once.
void FinishScreen(Screen& screen);

}  // namespace tlv
