/*
 * Tests for the option reader: tables of argument lists go through ParseCommandLine and each
 * result's action, options and tail are checked. Refusals are checked only by a part of their
 * message and by its being one line. Drop limits are parsed, written back with Text and compared
 * against drop counts. The refusal text is checked whole. Each table case names its arguments in a
 * scoped trace, so a failing expectation shows which list it came from.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tlv {
namespace {

using Action = CommandLine::Action;

// One row of the main table. maxDrop is compared through DropLimit::Text, so "007" given on the
// command line is expected as "7".
struct ParseCase {
  std::vector<std::string> arguments;
  Action action;
  bool dryRun;
  std::string maxDrop;  // DropLimit::Text(), "" for none
  std::vector<std::string> tail;
  // Matched as a substring of the refusal message, so a row gives only its distinctive part. For
  // any other action the message must be empty.
  std::string error;  // a part of the message, for refusals
};

// Covers the plain tail, options before it, the two ends of the options, help and version
// precedence, and every kind of refusal, including control bytes in an argument.
TEST(OptionsTest, CommandLinesGiveTheirOptionsAndTail) {
  const ParseCase cases[] = {
      // No options: the arguments are the tail, as ever.
      {{}, Action::Run, false, "", {}, ""},
      {{"C:\\BBS"}, Action::Run, false, "", {"C:\\BBS"}, ""},
      {{"c:\\bbs", "x.cfg"}, Action::Run, false, "", {"c:\\bbs", "x.cfg"}, ""},
      // Options before the tail.
      {{"--dry-run"}, Action::Run, true, "", {}, ""},
      {{"-n", "C:\\BBS"}, Action::Run, true, "", {"C:\\BBS"}, ""},
      {{"--max-drop", "50", "C:\\BBS"}, Action::Run, false, "50", {"C:\\BBS"}, ""},
      {{"--max-drop=10%", "-n", "C:\\BBS"}, Action::Run, true, "10%", {"C:\\BBS"}, ""},
      {{"--max-drop=5", "--max-drop", "7"}, Action::Run, false, "7", {}, ""},
      {{"--max-drop", "007"}, Action::Run, false, "7", {}, ""},
      {{"--max-drop", "0%"}, Action::Run, false, "0%", {}, ""},
      {{"--max-drop", "100%"}, Action::Run, false, "100%", {}, ""},
      // "--" ends the options; the first argument that is no option does too.
      {{"--", "-n"}, Action::Run, false, "", {"-n"}, ""},
      {{"-n", "--", "--help", "C:\\BBS"}, Action::Run, true, "", {"--help", "C:\\BBS"}, ""},
      {{"C:\\BBS", "-n"}, Action::Run, false, "", {"C:\\BBS", "-n"}, ""},
      {{"-", "-n"}, Action::Run, false, "", {"-", "-n"}, ""},
      {{"--"}, Action::Run, false, "", {}, ""},
      // Help and version, alone or with others.
      {{"--help"}, Action::Help, false, "", {}, ""},
      {{"-h"}, Action::Help, false, "", {}, ""},
      {{"-nh", "C:\\BBS"}, Action::Help, true, "", {"C:\\BBS"}, ""},
      {{"--version"}, Action::Version, false, "", {}, ""},
      {{"--version", "--help"}, Action::Help, false, "", {}, ""},
      // Refusals: unknown options, bad or missing values.
      {{"--dryrun"}, Action::Refuse, false, "", {}, "unrecognized option '--dryrun'"},
      {{"--DRY-RUN"}, Action::Refuse, false, "", {}, "unrecognized option '--DRY-RUN'"},
      {{"-x", "C:\\BBS"}, Action::Refuse, false, "", {}, "invalid option -- 'x'"},
      {{"-nz"}, Action::Refuse, false, "", {}, "invalid option -- 'z'"},
      {{"--quiet=yes"}, Action::Refuse, false, "", {}, "'--quiet' doesn't allow an argument"},
      {{"--strict=1"}, Action::Refuse, false, "", {}, "'--strict' doesn't allow an argument"},
      {{"-s"}, Action::Refuse, false, "", {}, "invalid option -- 's'"},
      {{"--help", "--bogus"}, Action::Refuse, false, "", {}, "unrecognized option '--bogus'"},
      {{"--dry-run=yes"}, Action::Refuse, false, "", {}, "'--dry-run' doesn't allow an argument"},
      {{"--max-drop"}, Action::Refuse, false, "", {}, "'--max-drop' requires an argument"},
      {{"--max-drop="}, Action::Refuse, false, "", {}, "invalid LIMIT ''"},
      {{"--max-drop", "-5"}, Action::Refuse, false, "", {}, "invalid LIMIT '-5'"},
      {{"--max-drop", "+5"}, Action::Refuse, false, "", {}, "invalid LIMIT '+5'"},
      {{"--max-drop", "5 "}, Action::Refuse, false, "", {}, "invalid LIMIT '5 '"},
      {{"--max-drop", "2.5%"}, Action::Refuse, false, "", {}, "invalid LIMIT '2.5%'"},
      {{"--max-drop", "101%"}, Action::Refuse, false, "", {}, "invalid LIMIT '101%'"},
      {{"--max-drop", "%"}, Action::Refuse, false, "", {}, "invalid LIMIT '%'"},
      {{"--max-drop", "10%%"}, Action::Refuse, false, "", {}, "invalid LIMIT '10%%'"},
      {{"--max-drop", "ten"}, Action::Refuse, false, "", {}, "invalid LIMIT 'ten'"},
      {{"--max-drop", "99999999999999999999"},
       Action::Refuse,
       false,
       "",
       {},
       "invalid LIMIT '99999999999999999999'"},
      {{"--max-drop", "--", "C:\\BBS"}, Action::Refuse, false, "", {}, "invalid LIMIT '--'"},
      // What an argument holds reaches the message only as printable text.
      {{"--\x1b[2J"}, Action::Refuse, false, "", {}, "unrecognized option '--\\033[2J'"},
  };
  for (const ParseCase& c : cases) {
    std::string shown;
    // The brackets make empty arguments and blanks visible in the trace: {"--max-drop", "5 "}
    // shows as "[--max-drop] [5 ] ".
    for (const std::string& a : c.arguments) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    // A refused line is checked only for its message. Options read before the refusal may still be
    // set (as -n in "-nz" is), so the dryRun and tail columns of refusal rows are not compared.
    if (c.action == Action::Refuse) {
      EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
      // The message is one line because RefusalText adds its own newline before the usage hint.
      EXPECT_EQ(line.error.find('\n'), std::string::npos);
      continue;
    }
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.options.dryRun, c.dryRun);
    // No limit compares as "", the value the table uses for none.
    EXPECT_EQ(line.options.maxDrop ? line.options.maxDrop->Text() : "", c.maxDrop);
    EXPECT_EQ(line.tail, c.tail);
  }
}

// The run record and the strict not-found stops, with the other options
// and after "--".
TEST(OptionsTest, QuietAndStrictAreReadWhereverTheOptionsAre) {
  // The same reader, seen through quiet and strict. "--" and the first non-option stop these flags
  // as they stop all the others.
  const struct {
    std::vector<std::string> arguments;
    bool quiet;
    bool strict;
    bool dryRun;
    std::vector<std::string> tail;
  } cases[] = {
      {{"-q"}, true, false, false, {}},
      {{"--quiet", "C:\\BBS"}, true, false, false, {"C:\\BBS"}},
      {{"-qn"}, true, false, true, {}},
      {{"-nq", "--strict", "--max-drop", "5"}, true, true, true, {}},
      {{"--strict"}, false, true, false, {}},
      {{"--", "-q", "--strict"}, false, false, false, {"-q", "--strict"}},
      {{"C:\\BBS", "-q"}, false, false, false, {"C:\\BBS", "-q"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, Action::Run);
    EXPECT_EQ(line.options.quiet, c.quiet);
    EXPECT_EQ(line.options.strict, c.strict);
    EXPECT_EQ(line.options.dryRun, c.dryRun);
    EXPECT_EQ(line.tail, c.tail);
  }
}

// Each limit must also come back unchanged from Text, so only forms without leading zeros are
// listed. Shares are exact: for 25% of 8, 2 drops give 200 > 200, which is false, while 3 give 300
// > 200. For 50% of 1000000, 500001 drops give 50000100 > 50000000.
TEST(OptionsTest, LimitsCompareExactly) {
  const struct {
    const char* limit;
    std::uint64_t dropped;
    std::uint64_t entries;
    bool exceeded;
  } cases[] = {
      {"3", 3, 10, false},   {"3", 4, 10, true},
      {"3", 2, 10, false},   {"0", 0, 0, false},
      {"0", 1, 1, true},     {"25%", 2, 8, false},
      {"25%", 3, 8, true},   {"25%", 1, 8, false},
      {"10%", 2, 25, false}, {"10%", 3, 25, true},
      {"0%", 0, 0, false},   {"0%", 1, 1000, true},
      {"100%", 9, 9, false}, {"50%", 500001, 1000000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.limit) + " " + std::to_string(c.dropped) + " of " +
                 std::to_string(c.entries));
    const std::optional<DropLimit> limit = ParseDropLimit(c.limit);
    ASSERT_TRUE(limit.has_value());
    // The round trip proves that ParseDropLimit keeps the % and the number as given.
    EXPECT_EQ(limit->Text(), c.limit);
    EXPECT_EQ(limit->IsExceededBy(c.dropped, c.entries), c.exceeded);
  }
}

// The whole text is compared: prefix, message, usage line and hint, each ending in a newline.
TEST(OptionsTest, RefusalEndsWithTheUsageHint) {
  EXPECT_EQ(RefusalText("unrecognized option '--x'"),
            "tlvmnt: unrecognized option '--x'\n"
            "Usage: tlvmnt [-n] [-q] [--strict] [--max-drop LIMIT] [--] [DIRECTORY|FILE.CFG]\n"
            "Try 'tlvmnt --help' for more information.\n");
}

}  // namespace
}  // namespace tlv
