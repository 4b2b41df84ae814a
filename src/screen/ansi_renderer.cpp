// The console renderer.
#include "screen/ansi_renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "host/terminal.h"
#include "lib/code_page_437.h"

namespace tlv {
namespace {

constexpr int kW = Screen::kWidth;
constexpr int kH = Screen::kHeight;

// The PC palette has blue in bit 0 and red in bit 2; ANSI the other way round.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The select-graphic-rendition sequence for an attribute byte: a reset, then
// blinking, the foreground (90-97 for the bright half) and the background.
struct SgrTable {
  std::array<std::string, 256> colour;
  std::array<std::string, 256> plain;  // NO_COLOR: blinking only
};

const SgrTable& Sgr() {
  static const SgrTable table = [] {
    SgrTable t;
    for (int a = 0; a < 256; ++a) {
      const bool blink = (a & 0x80) != 0;
      const int fg = a & 0x0F;
      const int bg = (a >> 4) & 0x07;
      std::string plain = blink ? "\x1b[0;5" : "\x1b[0";
      std::string colour = plain;
      colour += ';' + std::to_string((fg < 8 ? 30 : 90) + kAnsiOfPc[fg & 7]);
      colour += ';' + std::to_string(40 + kAnsiOfPc[bg]);
      t.colour[static_cast<std::size_t>(a)] = colour + 'm';
      t.plain[static_cast<std::size_t>(a)] = plain + 'm';
    }
    return t;
  }();
  return table;
}

// Glyphs that some terminals draw wider than one column: the next cell is
// placed afresh after them.
bool IsSymbolGlyph(std::uint8_t b) { return (b >= 1 && b <= 31) || b == 127; }

void AppendNumber(std::string& out, int n) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) out += digits[--count];
}

void AppendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

// Sends the cells that differ from what was drawn last (every cell the first
// time, after clearing the terminal), then a waiting bell.
void DrawFrame(Screen& s, std::uint64_t now) {
  ScreenRenderer& r = s.renderer;
  std::string& out = r.out;
  out.clear();
  if (!r.modesSet) {
    out += "\x1b[?25l\x1b[?7l";  // cursor hidden, no automatic wrap
    r.modesSet = true;
  }
  const bool everyCell = !r.started;
  if (everyCell) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    r.started = true;
  }
  const auto& glyphs = CodePage437Utf8();
  const auto& sgr = s.noColor ? Sgr().plain : Sgr().colour;
  int currentSgr = -1;  // unknown at the start of every frame
  int cursorRow = 0;    // 0: cursor position unknown
  int cursorColumn = 0;
  for (int row = 1; row <= kH; ++row) {
    auto& rowDirty = r.dirtyRows[static_cast<std::size_t>(row - 1)];
    if (!everyCell && !rowDirty) continue;
    rowDirty = false;
    const std::size_t base = static_cast<std::size_t>((row - 1) * kW);
    for (int column = 1; column <= kW; ++column) {
      const std::size_t i = base + static_cast<std::size_t>(column - 1);
      const Cell cell = s.cells[i];
      if (!everyCell && cell == r.drawn[i]) continue;
      r.drawn[i] = cell;
      if (cursorRow != row || cursorColumn != column) AppendCursorTo(out, row, column);
      const std::string& rendition = sgr[cell.attribute];
      const int renditionId = s.noColor ? (cell.attribute & 0x80) : cell.attribute;
      if (renditionId != currentSgr) {
        out += rendition;
        currentSgr = renditionId;
      }
      const Utf8Glyph& g = glyphs[cell.byte];
      out.append(g.bytes, g.size);
      if (column == kW || IsSymbolGlyph(cell.byte)) {
        cursorRow = 0;
      } else {
        cursorRow = row;
        cursorColumn = column + 1;
      }
    }
  }
  r.dirty = false;
  if (r.bellPending) {
    out += '\a';
    r.bellPending = false;
    r.belled = true;
    r.lastBellMillis = now;
  }
  r.framed = true;
  r.lastFrameMillis = now;
  ++r.frames;
  if (out.empty()) return;
  s.terminal->Write(out.data(), out.size());
  s.terminal->Flush();
}

}  // namespace

bool Renders(const Screen& s) { return !s.streamMode && s.terminal != nullptr; }

void MarkRow(Screen& s, int row) {
  s.renderer.dirtyRows[static_cast<std::size_t>(row - 1)] = true;
  s.renderer.dirty = true;
}

void MarkRows(Screen& s, int first, int last) {
  for (int row = first; row <= last; ++row)
    s.renderer.dirtyRows[static_cast<std::size_t>(row - 1)] = true;
  s.renderer.dirty = true;
}

void DrawIfDue(Screen& s) {
  if (!Renders(s)) return;
  ScreenRenderer& r = s.renderer;
  if (!r.dirty && !r.bellPending) return;
  const std::uint64_t now = s.terminal->MonotonicMillis();
  if (!r.framed || now - r.lastFrameMillis >= Screen::kFrameMillis) DrawFrame(s, now);
}

void RingBell(Screen& s) {
  if (!Renders(s)) return;
  ScreenRenderer& r = s.renderer;
  r.bellPending = true;
  const std::uint64_t now = s.terminal->MonotonicMillis();
  // What was printed before the bell is shown when it sounds; bells closer
  // together than a frame are merged into the next frame.
  if (!r.belled || now - r.lastBellMillis >= Screen::kFrameMillis) DrawFrame(s, now);
}

void DrawPending(Screen& s) {
  if (!Renders(s)) return;
  if (!s.renderer.dirty && !s.renderer.bellPending) return;
  DrawFrame(s, s.terminal->MonotonicMillis());
}

void RestoreTerminal(Screen& s) {
  if (!Renders(s)) return;
  ScreenRenderer& r = s.renderer;
  if (!r.modesSet && !r.dirty && !r.bellPending) return;
  DrawPending(s);
  std::string& out = r.out;
  out.clear();
  AppendCursorTo(out, s.printRow, std::min(s.printColumn, kW));
  out += "\x1b[0m\x1b[?7h\x1b[?25h";  // colours reset, automatic wrap and cursor back
  s.terminal->Write(out.data(), out.size());
  s.terminal->Flush();
  r.modesSet = false;
}

}  // namespace tlv
