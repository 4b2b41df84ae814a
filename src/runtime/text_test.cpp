#include "runtime/text.h"

#include <gtest/gtest.h>

#include "runtime/failure.h"

namespace tlv {
namespace {

TEST(TextTest, SearchFindsLeftmostAndHandlesEmptyTexts) {
  EXPECT_EQ(Search("JOHN SMITH", "SMITH"), 6);
  EXPECT_EQ(Search("ABAB", "AB"), 1);
  EXPECT_EQ(Search("ABC", "X"), 0);
  EXPECT_EQ(Search("ABC", ""), 1);
  EXPECT_EQ(Search("", ""), 0);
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
  for (auto call : {+[] { FirstChars("A", -1); }, +[] { LastChars("A", -1); },
                    +[] { MiddleChars("A", 0, 1); }, +[] { MiddleChars("A", 1, -1); }}) {
    try {
      call();
      FAIL() << "no failure";
    } catch (const FatalErrorSignal& e) {
      EXPECT_EQ(e.number(), 5);
    }
  }
}

TEST(TextTest, UpperCaseAndTrims) {
  EXPECT_EQ(UpperCase("abz{\x82\xE1"), "ABZ{\x82\xE1");
  EXPECT_EQ(TrimLeft("  a b  "), "a b  ");
  EXPECT_EQ(TrimRight("  a b  "), "  a b");
  EXPECT_EQ(TrimRight("\t a \t"), "\t a \t");
  EXPECT_EQ(TrimLeft("    "), "");
  EXPECT_EQ(TrimRight(Text("a\0 ", 3)), Text("a\0", 2));
}

TEST(TextTest, DecimalTextAndNumberFromText) {
  EXPECT_EQ(DecimalText(0), " 0");
  EXPECT_EQ(DecimalText(42), " 42");
  EXPECT_EQ(DecimalText(-7), "-7");
  EXPECT_EQ(NumberFromText(" \t\n 12x"), 12);
  EXPECT_EQ(NumberFromText("-05"), -5);
  EXPECT_EQ(NumberFromText("+9"), 9);
  EXPECT_EQ(NumberFromText("x1"), 0);
  EXPECT_EQ(NumberFromText(""), 0);
}

TEST(TextTest, JoinRefusesTextsOf32768BytesOrMore) {
  EXPECT_EQ(Join("AB", "CD"), "ABCD");
  EXPECT_EQ(Join(Text(32766, 'x'), "y").size(), 32767u);
  try {
    Join(Text(32767, 'x'), "y");
    FAIL() << "no failure";
  } catch (const FatalErrorSignal& e) {
    EXPECT_EQ(e.number(), 5);
  }
}

}  // namespace
}  // namespace tlv
