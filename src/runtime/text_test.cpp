/*
 * Checks the text operations at their edges: 1-based search with empty texts and embedded byte 0,
 * clamped lengths for first, last and middle characters, error 5 for negative lengths and
 * positions below 1, ASCII-only upper case, blank-only trims, decimal conversion, and the
 * 32,767-byte limit shared by Join and JoinAll.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/failure.h"

namespace tlv {
namespace {

TEST(TextTest, SearchFindsLeftmostAndHandlesEmptyTexts) {
  EXPECT_EQ(Search("JOHN SMITH", "SMITH"), 6);
  EXPECT_EQ(Search("ABAB", "AB"), 1);
  EXPECT_EQ(Search("ABC", "X"), 0);
  EXPECT_EQ(Search("ABC", ""), 1);
  EXPECT_EQ(Search("", ""), 0);
  // Both texts are built with explicit lengths so that byte 0 stays in them; the match is found
  // after the 0 byte.
  EXPECT_EQ(Search(Text("A\0B", 3), Text("\0B", 2)), 2);
}

TEST(TextTest, FirstLastMiddle) {
  EXPECT_EQ(FirstChars("ABCDE", 0), "");
  EXPECT_EQ(FirstChars("ABCDE", 2), "AB");
  EXPECT_EQ(FirstChars("ABCDE", 9), "ABCDE");
  EXPECT_EQ(LastChars("ABCDE", 2), "DE");
  EXPECT_EQ(LastChars("ABCDE", 9), "ABCDE");
  EXPECT_EQ(MiddleChars("ABCDE", 2, 3), "BCD");
  EXPECT_EQ(MiddleChars("ABCDE", 4, 9), "DE");
  EXPECT_EQ(MiddleChars("ABCDE", 6, 1), "");
  EXPECT_EQ(MiddleChars("ABCDE", 3), "CDE");
}

TEST(TextTest, RefusedArgumentsRaiseError5) {
  // The unary plus turns each captureless lambda into a plain function pointer, so the initializer
  // list has a single element type.
  for (auto call : {+[] { FirstChars("A", -1); }, +[] { LastChars("A", -1); },
                    +[] { MiddleChars("A", 0, 1); }, +[] { MiddleChars("A", 1, -1); }}) {
    try {
      call();
      // Reached only when the call returned instead of throwing.
      FAIL() << "no failure";
    } catch (const FatalErrorSignal& e) {
      EXPECT_EQ(e.number(), 5);
    }
  }
}

TEST(TextTest, UpperCaseAndTrims) {
  // '{' lies just past 'z', and 0x82 and 0xE1 are above 127; all three stay as they are.
  EXPECT_EQ(UpperCase("abz{\x82\xE1"), "ABZ{\x82\xE1");
  EXPECT_EQ(TrimLeft("  a b  "), "a b  ");
  EXPECT_EQ(TrimRight("  a b  "), "  a b");
  // The tabs at both ends stop the trim, so no blank is removed.
  EXPECT_EQ(TrimRight("\t a \t"), "\t a \t");
  EXPECT_EQ(TrimLeft("    "), "");
  // Byte 0 is not a blank: only the trailing blank goes.
  EXPECT_EQ(TrimRight(Text("a\0 ", 3)), Text("a\0", 2));
}

TEST(TextTest, DecimalTextAndNumberFromText) {
  EXPECT_EQ(DecimalText(0), " 0");
  EXPECT_EQ(DecimalText(42), " 42");
  EXPECT_EQ(DecimalText(-7), "-7");
  // The conversion stops at 'x' and returns the digits read so far.
  EXPECT_EQ(NumberFromText(" \t\n 12x"), 12);
  EXPECT_EQ(NumberFromText("-05"), -5);
  EXPECT_EQ(NumberFromText("+9"), 9);
  EXPECT_EQ(NumberFromText("x1"), 0);
  EXPECT_EQ(NumberFromText(""), 0);
}

TEST(TextTest, JoinRefusesTextsOf32768BytesOrMore) {
  EXPECT_EQ(Join("AB", "CD"), "ABCD");
  // 32,767 bytes is the longest result accepted; one byte more is refused below.
  EXPECT_EQ(Join(Text(32766, 'x'), "y").size(), 32767u);
  try {
    Join(Text(32767, 'x'), "y");
    FAIL() << "no failure";
  } catch (const FatalErrorSignal& e) {
    EXPECT_EQ(e.number(), 5);
  }
}

// JoinAll gives what joining the parts two at a time from the left gives:
// the same text, or the same refusal.
TEST(TextTest, JoinAllIsJoinFromTheLeft) {
  struct Case {
    Text a, b, c;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"User: ", "SMITH", " @ ", false},
      {"", "", "", false},
      {Text(32760, 'x'), "1234567", "", false},        // 32,767 bytes
      {Text(32760, 'x'), "1234", "5678", true},        // 32,768 bytes
      {Text(20000, 'x'), Text(20000, 'y'), "", true},  // too long part way
      {"ab", "", Text(32767, 'z'), true},              // too long at the end only
  };
  for (const Case& c : cases) {
    // The trace shows the total length, which tells the failing case apart.
    SCOPED_TRACE(c.a.size() + c.b.size() + c.c.size());
    try {
      const Text joined = JoinAll({c.a, c.b, c.c});
      EXPECT_FALSE(c.refused);
      // Two-step Join is the reference: the texts must be equal.
      EXPECT_EQ(joined, Join(Join(c.a, c.b), c.c));
    } catch (const FatalErrorSignal& e) {
      EXPECT_TRUE(c.refused);
      EXPECT_EQ(e.number(), 5);
      // When JoinAll refuses, joining two at a time from the left must refuse too.
      EXPECT_THROW(Join(Join(c.a, c.b), c.c), FatalErrorSignal);
    }
  }
}

}  // namespace
}  // namespace tlv
