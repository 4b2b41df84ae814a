// The text screen model, its stream mode and its terminal renderer.
#include "screen/screen.h"

#include <algorithm>
#include <cstring>

#include "runtime/failure.h"
#include "host/terminal.h"

namespace tlv {
namespace {

constexpr int kW = Screen::kWidth;
constexpr int kH = Screen::kHeight;
constexpr int kStreamColumnLimit = 255;

// Bytes with an action of their own when printed on the console.
constexpr std::array<bool, 256> kControlBytes = [] {
  std::array<bool, 256> table{};
  for (int b : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) table[static_cast<std::size_t>(b)] = true;
  return table;
}();

// The failure report's own control bytes.
constexpr std::array<bool, 256> kTeletypeBytes = [] {
  std::array<bool, 256> table{};
  table[10] = true;
  table[13] = true;
  return table;
}();

// ---------------------------------------------------------------------------
// Glyphs and colours for the terminal.

constexpr char32_t kCodePage437[256] = {
    // 0 to 31: byte 0 shows as a blank, the others as the PC symbols.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 32 to 127: ASCII, with the house symbol for 127.
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E,
    0x2302,
    // 128 to 255.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

struct Glyph {
  char bytes[4];
  std::uint8_t size;
};

const std::array<Glyph, 256>& GlyphTable() {
  static const std::array<Glyph, 256> table = [] {
    std::array<Glyph, 256> t{};
    for (std::size_t i = 0; i < 256; ++i) {
      char32_t c = kCodePage437[i];
      Glyph& g = t[i];
      if (c < 0x80) {
        g.bytes[0] = static_cast<char>(c);
        g.size = 1;
      } else if (c < 0x800) {
        g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        g.size = 2;
      } else {
        g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        g.size = 3;
      }
    }
    return t;
  }();
  return table;
}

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

// ---------------------------------------------------------------------------
// The renderer.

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
  const auto& glyphs = GlyphTable();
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
      const Glyph& g = glyphs[cell.byte];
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

// After an operation: a frame when something waits and the last frame is at
// least one frame interval old.
void DrawIfDue(Screen& s) {
  if (!Renders(s)) return;
  ScreenRenderer& r = s.renderer;
  if (!r.dirty && !r.bellPending) return;
  const std::uint64_t now = s.terminal->MonotonicMillis();
  if (!r.framed || now - r.lastFrameMillis >= Screen::kFrameMillis) DrawFrame(s, now);
}

void SoundBell(Screen& s) {
  ++s.bells;
  if (!Renders(s)) return;
  ScreenRenderer& r = s.renderer;
  r.bellPending = true;
  const std::uint64_t now = s.terminal->MonotonicMillis();
  // What was printed before the bell is shown when it sounds; bells closer
  // together than a frame are merged into the next frame.
  if (!r.belled || now - r.lastBellMillis >= Screen::kFrameMillis) DrawFrame(s, now);
}

// ---------------------------------------------------------------------------
// The console model.

void ScrollView(Screen& s) {
  Cell* cells = s.cells.data();
  std::memmove(cells, cells + kW, sizeof(Cell) * static_cast<std::size_t>(kW * (kH - 2)));
  std::fill(cells + kW * (kH - 2), cells + kW * (kH - 1), Cell{32, s.attribute});
  MarkRows(s, 1, kH - 1);
}

// One row down, scrolling the view on its last row; row 25 lands on row 24.
void RowDown(Screen& s) {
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

// Step 1 of printing: a non-empty text that does not fit on the rest of the
// row starts on the next one. `column` is the print or the stream column.
bool NeedsLineEndFirst(int column, std::size_t length) {
  const long left = kW - (static_cast<long>(column) - 1);
  return column != 1 && static_cast<long>(length) > left;
}

void ConsolePrint(Screen& s, const Text& text) {
  const std::size_t n = text.size();
  if (n == 0) return;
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

// ---------------------------------------------------------------------------
// Stream mode.

void Emit(Screen& s, const char* data, std::size_t size) {
  if (s.terminal != nullptr && size > 0) s.terminal->Write(data, size);
}

int NextTabStop(int column) { return ((column - 1) / 8 + 1) * 8 + 1; }

int StreamColumnAfter(int column, std::uint8_t b) {
  switch (b) {
    case 9:
      column = NextTabStop(column);
      break;
    case 10:
    case 11:
    case 12:
    case 13:
      return 1;
    default:
      ++column;
      break;
  }
  return std::min(column, kStreamColumnLimit);
}

void StreamLineEnd(Screen& s) {
  Emit(s, "\r\n", 2);
  s.streamColumn = 1;
}

// True when no byte of the text lies from 9 to 13, looked at eight bytes at
// a time: a byte b is in that range when b - 9 (kept within its byte) is
// below 5 and b itself is below 128.
bool IsPlainStreamText(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    const std::uint64_t low = word & ~kHighs;                          // each byte's low 7 bits
    const std::uint64_t from9 = (low + kOnes * (128 - 9)) & kHighs;    // b & 127 >= 9
    const std::uint64_t from14 = (low + kOnes * (128 - 14)) & kHighs;  // b & 127 >= 14
    if ((from9 & ~from14 & ~word & kHighs) != 0) return false;
  }
  for (; i < n; ++i) {
    if (p[i] >= 9 && p[i] <= 13) return false;
  }
  return true;
}

void StreamPrint(Screen& s, const Text& text) {
  if (NeedsLineEndFirst(s.streamColumn, text.size())) StreamLineEnd(s);
  if (text.empty()) return;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  if (IsPlainStreamText(p, n)) {  // written as it is, one column each
    s.streamColumn = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(s.streamColumn) + n, kStreamColumnLimit));
    Emit(s, text.data(), n);
    return;
  }
  std::string& out = s.renderer.out;  // the renderer is idle in stream mode
  out.clear();
  int column = s.streamColumn;
  for (char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b == 10 || b == 13) {
      out += "\r\n";
    } else {
      out += ch;
    }
    column = StreamColumnAfter(column, b);
  }
  s.streamColumn = column;
  Emit(s, out.data(), out.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// The operations.

void StartScreen(Screen& screen, Terminal* terminal, bool streamMode) {
  screen.terminal = terminal;
  screen.streamMode = streamMode;
  screen.streamColumn = 1;
  screen.foreground = 7;
  screen.background = 0;
  screen.attribute = 7;
}

void ClearScreen(Screen& screen) {
  ClearCells(screen);
  DrawIfDue(screen);
}

void SetColor(Screen& screen, int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    FatalError(kErrIllegalCall);
  }
  screen.foreground = foreground;
  screen.background = background;
  screen.attribute = static_cast<std::uint8_t>((foreground >= 16 ? 128 : 0) +
                                               16 * (background % 8) + foreground % 16);
}

void Locate(Screen& screen, int row, int column) {
  if (row < 1 || row > kH || column < 1 || column > kW) FatalError(kErrIllegalCall);
  screen.printRow = row;
  screen.printColumn = column;
}

void PrintText(Screen& screen, const Text& text) {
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
  int n = column < 0 ? 0 : column;
  if (n > kW) n %= kW;
  const int target = n == 0 ? 1 : n;
  if (screen.streamMode) {
    if (target < screen.streamColumn) StreamLineEnd(screen);
    if (target > screen.streamColumn) {
      const std::string blanks(static_cast<std::size_t>(target - screen.streamColumn), ' ');
      Emit(screen, blanks.data(), blanks.size());
      screen.streamColumn = target;
    }
    return;
  }
  if (target < screen.printColumn) LineEnd(screen);
  WriteCells(screen, nullptr, static_cast<std::size_t>(target - screen.printColumn));
  DrawIfDue(screen);
}

void WriteReport(Screen& screen, const Text& bytes) {
  if (screen.streamMode) {
    for (char ch : bytes) {
      screen.streamColumn = StreamColumnAfter(screen.streamColumn, static_cast<std::uint8_t>(ch));
    }
    Emit(screen, bytes.data(), bytes.size());
    if (screen.terminal != nullptr) screen.terminal->Flush();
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

void DrawScreen(Screen& screen) {
  if (!Renders(screen)) return;
  if (!screen.renderer.dirty && !screen.renderer.bellPending) return;
  DrawFrame(screen, screen.terminal->MonotonicMillis());
}

void FinishScreen(Screen& screen) {
  if (screen.terminal == nullptr) return;
  if (screen.streamMode) {
    screen.terminal->Flush();
    return;
  }
  ScreenRenderer& r = screen.renderer;
  if (!r.modesSet && !r.dirty && !r.bellPending) return;
  DrawScreen(screen);
  std::string& out = r.out;
  out.clear();
  AppendCursorTo(out, screen.printRow, std::min(screen.printColumn, kW));
  out += "\x1b[0m\x1b[?7h\x1b[?25h";  // colours reset, automatic wrap and cursor back
  screen.terminal->Write(out.data(), out.size());
  screen.terminal->Flush();
  r.modesSet = false;
}

std::string_view GlyphUtf8(std::uint8_t byte) {
  const Glyph& g = GlyphTable()[byte];
  return std::string_view(g.bytes, g.size);
}

}  // namespace tlv
