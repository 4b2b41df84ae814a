/*
 * Checks the texts taken from the host against a FixedHost whose arguments, environment and clock
 * each test sets directly, case by case in tables where it can. The tests also pin down that
 * nothing is remembered between calls: a host changed between two calls changes the second result.
 */
#include "app/system_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/failure.h"
#include "support/fixed_host.h"

namespace tlv {
namespace {

TEST(CommandTail, TailRules) {
  struct Case {
    std::vector<std::string> arguments;
    Text expected;
  };
  // Only leading blanks are skipped, and only the blank: a tab or a trailing blank stays. Two
  // empty arguments join to one blank, which is then skipped.
  const Case cases[] = {
      {{"c:\\bbs"}, "C:\\BBS"},
      {{" c:\\bbs"}, "C:\\BBS"},
      {{"  c:\\bbs "}, "C:\\BBS "},  // the trailing blank stays
      {{"\tx"}, "\tX"},              // a tab is not skipped
      {{}, ""},
      {{"   "}, ""},
      {{"", ""}, ""},  // joined: one blank, then skipped
      {{"/x"}, "/X"},
      {{"a\x82z"}, "A\x82Z"},             // bytes from 128 stay
      {{"c:\\my", "bbs"}, "C:\\MY BBS"},  // arguments joined by single blanks
      {{"\"quoted dir\""}, "\"QUOTED DIR\""},
      {{"abc\rdef"}, "ABC"},  // a carriage return ends the tail
      {{"ab", " cd  "}, "AB  CD  "},
  };
  // A fresh host for each case, so no argument list carries over.
  for (const Case& c : cases) {
    test::FixedHost host;
    host.arguments = c.arguments;
    EXPECT_EQ(CommandTail(host), c.expected) << "arguments: " << c.arguments.size();
  }
}

// A 203-byte tail comes back whole and upper-cased rather than cut.
TEST(CommandTail, NotCutAt127Bytes) {
  test::FixedHost host;
  const std::string path = "c:\\" + std::string(200, 'd');
  host.arguments = {path};
  EXPECT_EQ(CommandTail(host), "C:\\" + std::string(200, 'D'));
}

TEST(CommandTail, ReadAfreshAtEveryCall) {
  test::FixedHost host;
  host.arguments = {"one"};
  EXPECT_EQ(CommandTail(host), "ONE");
  host.arguments = {"two"};
  EXPECT_EQ(CommandTail(host), "TWO");
}

TEST(EnvironmentValue, LookupRules) {
  struct Case {
    std::vector<std::string> environment;
    Text expected;
  };
  // The name must match in case and be followed at once by "=". The first such entry wins, and the
  // value keeps its case and any further "=". The search stops at the first empty entry.
  const Case cases[] = {
      {{"TLV=c:\\bbs"}, "c:\\bbs"},  // no case change
      {{"tlv=c:\\bbs"}, ""},         // the name differs in case
      {{"TLVX=1", "TLV=2"}, "2"},
      {{"TLV =1"}, ""},  // a blank before the equals sign
      {{"TLV="}, ""},
      {{"TLV=a", "TLV=b"}, "a"},
      {{"TL=x", "TLV"}, ""},  // no equals sign at all
      {{"PATH=/bin", "TLV= Mixed Case "}, " Mixed Case "},
      {{"TLV=a=b"}, "a=b"},
      {{"PATH=/bin", "", "TLV=late"}, ""},  // an empty entry ends the environment
      {{}, ""},
  };
  for (const Case& c : cases) {
    test::FixedHost host;
    host.environment = c.environment;
    EXPECT_EQ(EnvironmentValue(host, "TLV"), c.expected);
  }
}

// The environment holds entries that these names would match, yet each name must raise error 5,
// because the name is refused before any entry is looked at.
TEST(EnvironmentValue, RefusedNamesRaiseError5) {
  test::FixedHost host;
  host.environment = {"A B=1", "A=B=2", "=3"};
  for (const Text& name : {Text(""), Text("A B"), Text("A=B"), Text(" ")}) {
    try {
      EnvironmentValue(host, name);
      ADD_FAILURE() << "accepted: \"" << name << "\"";
    } catch (const FatalErrorSignal& signal) {
      EXPECT_EQ(signal.number(), kErrIllegalCall);
    }
  }
}

TEST(DateTimeTexts, Dates) {
  struct Case {
    int year, month, day;
    Text expected;
  };
  // The year is printed with its own four digits, also outside 1980 to 2099.
  const Case cases[] = {
      {2000, 1, 5, "01-05-2000"},
      {1999, 12, 31, "12-31-1999"},
      {1980, 1, 1, "01-01-1980"},
      {2099, 12, 31, "12-31-2099"},
      {2009, 10, 9, "10-09-2009"},
      // Outside the years a DOS clock could report: the year's own digits.
      {2100, 3, 4, "03-04-2100"},
      {1970, 1, 1, "01-01-1970"},
      {2345, 6, 7, "06-07-2345"},
  };
  for (const Case& c : cases) {
    test::FixedHost host;
    host.now.year = c.year;
    host.now.month = c.month;
    host.now.day = c.day;
    EXPECT_EQ(DateText(host), c.expected);
  }
}

TEST(DateTimeTexts, TimesRoundToTheNearestSecond) {
  struct Case {
    int hour, minute, second, hundredths;
    Text expected;
  };
  // Fifty hundredths or more rounds up, carrying into the minute and the hour: 23:59:59.50 gives
  // 24:00:00.
  const Case cases[] = {
      {9, 5, 7, 49, "09:05:07"},
      {9, 5, 7, 50, "09:05:08"},
      {9, 5, 59, 99, "09:06:00"},
      {12, 59, 59, 50, "13:00:00"},
      {23, 59, 59, 49, "23:59:59"},
      {23, 59, 59, 50, "24:00:00"},  // the hour is not brought back to 0
      {0, 0, 0, 0, "00:00:00"},
      {15, 30, 0, 0, "15:30:00"},
  };
  for (const Case& c : cases) {
    test::FixedHost host;
    host.now.hour = c.hour;
    host.now.minute = c.minute;
    host.now.second = c.second;
    host.now.hundredths = c.hundredths;
    EXPECT_EQ(TimeText(host), c.expected);
  }
}

// The rounding carries only into the hour, so the last half second of 1999 reads 24:00:00 on
// 12-31-1999.
TEST(DateTimeTexts, LastHalfSecondLeavesTheDateAlone) {
  test::FixedHost host;
  host.now = LocalTime{1999, 12, 31, 23, 59, 59, 50};
  EXPECT_EQ(TimeText(host), "24:00:00");
  EXPECT_EQ(DateText(host), "12-31-1999");
}

TEST(DateTimeTexts, EachCallReadsTheClock) {
  test::FixedHost host;
  host.now = LocalTime{2024, 2, 29, 10, 0, 0, 0};
  EXPECT_EQ(TimeText(host), "10:00:00");
  host.now.minute = 1;
  EXPECT_EQ(TimeText(host), "10:01:00");
  host.now.day = 1;
  host.now.month = 3;
  EXPECT_EQ(DateText(host), "03-01-2024");
  // Three calls, three readings of the host clock.
  EXPECT_EQ(host.clockReadings, 3);
}

}  // namespace
}  // namespace tlv
