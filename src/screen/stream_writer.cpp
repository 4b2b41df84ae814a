// The stream writer.
#include "screen/stream_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/terminal.h"

namespace tlv {
namespace {

constexpr int kStreamColumnLimit = 255;

// Text lines: a line is written when it ends, every byte as its glyph (byte 0
// a blank), so that no byte of a name reaches the terminal as a control code;
// a bell stays a bell, as on the console. The stream's layout pads with blanks
// to the screen's columns, which would wrap on a narrow terminal: blanks
// (and bytes 0, shown as blanks) at either end of a line are left out, a run
// of three or more blanks inside is one, and a line of blanks alone is not
// written.
void WriteTextLine(Screen& s, bool lineEnd) {
  const std::string& line = s.textLine;
  const auto blank = [&line](std::size_t i) { return line[i] == ' ' || line[i] == '\0'; };
  std::size_t begin = 0;
  std::size_t end = line.size();
  if (!s.textLineStarted) {
    while (begin < end && blank(begin)) ++begin;
  }
  if (lineEnd) {
    while (end > begin && blank(end - 1)) --end;
  }
  std::string text;
  text.reserve((end - begin) * 2 + 1);
  for (std::size_t i = begin; i < end; ++i) {
    const auto b = static_cast<std::uint8_t>(line[i]);
    if (b == ' ' && i + 2 < end && line[i + 1] == ' ' && line[i + 2] == ' ') {
      while (i + 1 < end && line[i + 1] == ' ') ++i;
      text += ' ';
    } else if (b == 7) {
      text += '\a';
    } else {
      text += GlyphUtf8(b);
    }
  }
  if (lineEnd && (s.textLineStarted || !text.empty())) text += '\n';
  s.textLineStarted = !lineEnd && (s.textLineStarted || !text.empty());
  s.textLine.clear();
  if (!text.empty()) s.terminal->Write(text.data(), text.size());
}

void EmitTextLines(Screen& s, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\r') continue;
    if (c == '\n') {
      WriteTextLine(s, true);
    } else {
      s.textLine += c;
    }
  }
}

void Emit(Screen& s, const char* data, std::size_t size) {
  if (s.terminal == nullptr || size == 0) return;
  switch (s.streamForm) {
    case StreamForm::Bytes:
      s.terminal->Write(data, size);
      break;
    case StreamForm::TextLines:
      EmitTextLines(s, data, size);
      break;
    case StreamForm::Nothing:
      break;
  }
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

// True when no byte of the text lies from 9 to 13: sixteen bytes at a time
// where the processor has SSE2 (b - 9, wrapped within its byte, is at most
// 4), else eight at a time (b - 9, kept within its byte, below 5 and b itself
// below 128).
bool IsPlainStreamText(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i four = _mm_set1_epi8(4);
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i fromNine = _mm_sub_epi8(bytes, nine);
    const __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(fromNine, four), fromNine);
    if (_mm_movemask_epi8(inRange) != 0) return false;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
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

}  // namespace

void StreamLineEnd(Screen& s) {
  Emit(s, "\r\n", 2);
  s.streamColumn = 1;
}

void StreamPrint(Screen& s, std::string_view text) {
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

void StreamTabTo(Screen& s, int target) {
  if (target < s.streamColumn) StreamLineEnd(s);
  if (target > s.streamColumn) {
    const std::string blanks(static_cast<std::size_t>(target - s.streamColumn), ' ');
    Emit(s, blanks.data(), blanks.size());
    s.streamColumn = target;
  }
}

void StreamReport(Screen& s, const Text& bytes) {
  for (char ch : bytes) {
    s.streamColumn = StreamColumnAfter(s.streamColumn, static_cast<std::uint8_t>(ch));
  }
  Emit(s, bytes.data(), bytes.size());
  // A prompt waits for a key after its text: the line so far is shown.
  if (s.terminal != nullptr && s.streamForm == StreamForm::TextLines) WriteTextLine(s, false);
  if (s.terminal != nullptr) s.terminal->Flush();
}

void FinishStream(Screen& s) {
  if (s.terminal == nullptr) return;
  if (s.streamForm == StreamForm::TextLines && (!s.textLine.empty() || s.textLineStarted)) {
    WriteTextLine(s, true);
  }
  s.terminal->Flush();
}

}  // namespace tlv
