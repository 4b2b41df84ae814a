// Drives the text screen with arbitrary operations and bytes. After every
// operation the print position lies on the screen and the attribute matches
// the colours; refused calls are exactly the out-of-range ones and change
// nothing. In stream mode the output must be exactly the bytes the rules
// give; on a terminal every escape sequence must be well formed and no other
// control byte may get through.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "screen/screen.h"

using namespace tlv;

namespace {

constexpr int kWidth = Screen::kWidth;

// What stream mode writes, from the rules for standard output.
struct StreamModel {
  std::string out;
  long column = 1;

  void Byte(char b) {
    if (b == '\n' || b == '\r') {
      out += "\r\n";
      column = 1;
      return;
    }
    out.push_back(b);
    if (b == '\x0b' || b == '\x0c') {
      column = 1;
    } else if (b == '\t') {
      column = ((column - 1) / 8 + 1) * 8 + 1;
    } else {
      ++column;
    }
  }
  void LineEnd() { Byte('\r'); }
  void Text(const std::string& text) {
    const long left = kWidth - (column - 1);
    if (column != 1 && static_cast<long>(text.size()) > left) LineEnd();
    for (char b : text) Byte(b);
  }
  void Tab(int n) {
    if (n < 0) n = 0;
    if (n > kWidth) n %= kWidth;
    const long target = n == 0 ? 1 : n;
    if (target < column) LineEnd();
    while (column < target) Byte(' ');
  }
};

bool SameState(const Screen& a, const Screen& b) {
  return a.printRow == b.printRow && a.printColumn == b.printColumn &&
         a.foreground == b.foreground && a.background == b.background &&
         a.attribute == b.attribute && a.streamColumn == b.streamColumn &&
         std::memcmp(a.cells.data(), b.cells.data(), sizeof(Cell) * a.cells.size()) == 0;
}

void CheckInvariants(const Screen& s) {
  FUZZ_CHECK(s.printRow >= 1 && s.printRow <= Screen::kHeight);
  FUZZ_CHECK(s.printColumn >= 1 && s.printColumn <= kWidth + 1);
  FUZZ_CHECK(s.foreground >= 0 && s.foreground <= 31);
  FUZZ_CHECK(s.background >= 0 && s.background <= 15);
  const int attribute =
      (s.foreground >= 16 ? 128 : 0) + 16 * (s.background % 8) + (s.foreground % 16);
  FUZZ_CHECK(s.attribute == attribute);
  FUZZ_CHECK(s.streamColumn >= 1);
}

// Terminal output: escape sequences ESC [ params final, or ESC 7 / ESC 8;
// of the other control bytes only CR, LF and the bell; the rest valid UTF-8.
void CheckTerminalBytes(const std::string& out) {
  std::size_t i = 0;
  while (i < out.size()) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1b) {
      FUZZ_CHECK(i + 1 < out.size());
      const char next = out[i + 1];
      if (next == '7' || next == '8') {
        i += 2;
        continue;
      }
      FUZZ_CHECK(next == '[');
      i += 2;
      while (i < out.size() &&
             ((out[i] >= '0' && out[i] <= '9') || out[i] == ';' || out[i] == '?')) {
        ++i;
      }
      FUZZ_CHECK(i < out.size());
      const auto final = static_cast<unsigned char>(out[i]);
      FUZZ_CHECK(final >= 0x40 && final <= 0x7e);
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7f) {
      FUZZ_CHECK(b == '\r' || b == '\n' || b == '\a');
      ++i;
      continue;
    }
    int extra = 0;
    if (b >= 0xc2 && b <= 0xdf) {
      extra = 1;
    } else if (b >= 0xe0 && b <= 0xef) {
      extra = 2;
    } else if (b >= 0xf0 && b <= 0xf4) {
      extra = 3;
    } else {
      FUZZ_CHECK(b < 0x80);
    }
    for (int k = 1; k <= extra; ++k) {
      FUZZ_CHECK(i + k < out.size());
      const auto c = static_cast<unsigned char>(out[i + k]);
      FUZZ_CHECK((c & 0xc0) == 0x80);
    }
    i += 1 + extra;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool stream = input.ConsumeBool();
  test::MemoryTerminal terminal;
  terminal.stdoutIsTerminal = !stream;
  Screen screen;
  StartScreen(screen, &terminal, stream);
  StreamModel model;
  int operations = 0;
  while (input.remaining_bytes() > 0 && operations++ < 200) {
    // Time passes between operations, so the terminal gets frames on the way.
    terminal.millis += input.ConsumeIntegralInRange<std::uint64_t>(0, 100);
    const Screen before = screen;
    bool refused = false;
    bool shouldRefuse = false;
    try {
      switch (input.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
          ClearScreen(screen);
          break;
        case 1: {
          const int fg = input.ConsumeIntegralInRange<int>(-300, 300);
          const int bg = input.ConsumeIntegralInRange<int>(-300, 300);
          shouldRefuse = fg < 0 || fg > 31 || bg < 0 || bg > 15;
          SetColor(screen, fg, bg);
          break;
        }
        case 2: {
          const int row = input.ConsumeIntegralInRange<int>(-300, 300);
          const int column = input.ConsumeIntegralInRange<int>(-300, 300);
          shouldRefuse = row < 1 || row > 25 || column < 1 || column > kWidth;
          Locate(screen, row, column);
          break;
        }
        case 3: {
          const std::string text = input.ConsumeRandomLengthString(400);
          model.Text(text);
          PrintText(screen, text);
          break;
        }
        case 4: {
          const std::string text = input.ConsumeRandomLengthString(400);
          model.Text(text);
          model.LineEnd();
          PrintLine(screen, text);
          break;
        }
        case 5: {
          const int column = input.ConsumeIntegral<std::int16_t>();
          model.Tab(column);
          TabTo(screen, column);
          break;
        }
        case 6: {
          // The failure report comes last in a run.
          const std::string report = input.ConsumeRemainingBytesAsString();
          model.out += report;
          WriteReport(screen, report);
          break;
        }
      }
    } catch (const FatalErrorSignal& e) {
      FUZZ_CHECK(e.number() == 5);
      refused = true;
    }
    FUZZ_CHECK(refused == shouldRefuse);
    if (refused) FUZZ_CHECK(SameState(before, screen));
    CheckInvariants(screen);
  }
  FinishScreen(screen);
  CheckInvariants(screen);
  if (stream) {
    FUZZ_CHECK(terminal.output == model.out);
  } else {
    CheckTerminalBytes(terminal.output);
  }
  return 0;
}
