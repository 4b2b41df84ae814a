// Code page 437, the character set of the PC text screen, as the Unicode
// characters a terminal shows for it. Bytes 1 to 31 and 127 are the PC
// symbols rather than control characters and byte 0 is a blank, so every one
// of the 256 bytes has exactly one printable character. Data only: nothing
// here knows about screens or terminals.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tlv {

// The Unicode character of a byte (byte 0: a blank). All of them lie in the
// Basic Multilingual Plane.
char32_t CodePage437Char(std::uint8_t byte);
// The byte (1 to 255) whose character is `c`, or -1 where code page 437 has
// no such character.
int CodePage437Byte(char32_t c);

// The UTF-8 bytes of one character: one to three of them.
struct Utf8Glyph {
  char bytes[4];
  std::uint8_t size;

  std::string_view View() const { return std::string_view(bytes, size); }
};

// The UTF-8 form of every byte, indexed by the byte.
const std::array<Utf8Glyph, 256>& CodePage437Utf8();

// The UTF-8 form of a code page 437 byte as the terminal shows it: byte 0 a
// blank, 1 to 31 and 127 the PC symbols, 128 to 255 the PC letters and
// line-drawing characters. Never a control character.
inline std::string_view GlyphUtf8(std::uint8_t byte) { return CodePage437Utf8()[byte].View(); }

}  // namespace tlv
