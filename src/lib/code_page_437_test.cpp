#include "lib/code_page_437.h"

#include <gtest/gtest.h>

#include <string>

namespace tlv {
namespace {

// The code point of `g` when it is exactly one well-formed UTF-8 sequence of
// one to three bytes; -1 otherwise.
long SingleCodePoint(const std::string& g) {
  if (g.empty()) return -1;
  const auto b0 = static_cast<unsigned char>(g[0]);
  std::size_t size = 0;
  long cp = 0;
  if (b0 < 0x80) {
    size = 1;
    cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    size = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    size = 3;
    cp = b0 & 0x0F;
  } else {
    return -1;
  }
  if (g.size() != size) return -1;
  for (std::size_t i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(g[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

TEST(ScreenGlyphs, EveryByteIsOnePrintableCharacter) {
  for (int b = 0; b < 256; ++b) {
    const std::string g(GlyphUtf8(static_cast<std::uint8_t>(b)));
    const long cp = SingleCodePoint(g);
    EXPECT_TRUE(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) << b << " -> " << cp;
  }
  EXPECT_EQ(GlyphUtf8(0), " ");
  EXPECT_EQ(GlyphUtf8(1), "\u263A");
  EXPECT_EQ(GlyphUtf8(7), "\u2022");
  EXPECT_EQ(GlyphUtf8(27), "\u2190");
  EXPECT_EQ(GlyphUtf8(65), "A");
  EXPECT_EQ(GlyphUtf8(127), "\u2302");
  EXPECT_EQ(GlyphUtf8(128), "\u00C7");
  EXPECT_EQ(GlyphUtf8(176), "\u2591");
  EXPECT_EQ(GlyphUtf8(225), "\u00DF");
  EXPECT_EQ(GlyphUtf8(255), "\u00A0");
}

}  // namespace
}  // namespace tlv

// Names on a host with Unicode names go through these two: every byte but 0
// must come back as itself, and a character outside the code page must be
// told apart.
TEST(CodePage437, EveryByteButZeroComesBackFromItsCharacter) {
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(tlv::CodePage437Byte(tlv::CodePage437Char(static_cast<std::uint8_t>(byte))), byte)
        << byte;
  }
  EXPECT_EQ(tlv::CodePage437Byte(U' '), 0x20);
  EXPECT_EQ(tlv::CodePage437Byte(U'\u00DF'), 225);  // sharp s, the German letter
  EXPECT_EQ(tlv::CodePage437Byte(U'\u20AC'), -1);   // the euro sign
  EXPECT_EQ(tlv::CodePage437Byte(U'\u0001'), -1);   // a control character
}
