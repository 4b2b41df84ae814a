/*
 * Checks ScanUserFile against USER.BBS images written into a BbsFixture: each test writes the
 * file, calls the scan inside bbs.Run, then reads what the scan left in the fixture's RunState.
 * The list in userNames holds every name with its ending byte 0, and a closing byte 0 follows the
 * last record read. Other tests cover the status line the scan draws, a read-only file, a list
 * longer than a text may be, and the table of whole names that a NameMatcher::TableAhead builds
 * during the scan.
 */
#include "app/user_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/name_matcher.h"
#include "support/bbs_fixture.h"

namespace tlv {
namespace {

using test::BbsFixture;
using test::CallKind;
using test::OnConsole;
using test::ReadBytes;
using test::UserRecord;
using test::WriteFile;
using namespace std::string_literals;

// One file image, with the return value, record length and name list the scan must give for it.
struct ScanCase {
  const char* what;
  std::string file;
  bool scanned;
  int recordLength;
  std::string names;
};

TEST(UserScan, CollectsEveryNameWithItsEndingByte) {
  // In the first case the empty third record gives one byte 0 and the read past the end gives
  // another, so the list ends in three bytes 0 after ROE.
  const std::vector<ScanCase> cases = {
      {"three records; the read past the end adds one byte 0",
       UserRecord("JOHN SMITH\0"s) + UserRecord("MARY ROE\0"s) + UserRecord(""), true, 180,
       "JOHN SMITH\0MARY ROE\0\0\0"s},
      {"one record filling the 240-byte probe exactly", UserRecord("ANN\0"s, 240, 12), true, 240,
       "ANN\0\0"s},
      {"a short last record ends the scan with its own name",
       UserRecord("ANN\0"s) + UserRecord("BOB\0"s) + "ZED\0\x01\x02"s, true, 180,
       "ANN\0BOB\0ZED\0"s},
      {"a short last record without byte 0 is ended by the zero fill",
       UserRecord("ANN\0"s) + "ABCDE", true, 180, "ANN\0ABCDE\0"s},
      {"a record without byte 0 adds nothing",
       UserRecord("ANN\0"s) + std::string(180, 'X') + UserRecord("BOB\0"s), true, 180,
       "ANN\0BOB\0\0"s},
      {"names keep case and inner blanks", UserRecord("  Mary  Roe \0"s), true, 180,
       "  Mary  Roe \0\0"s},
      {"a file too short to hold the length byte: one empty pass", "SOLO\0SOLO"s, true, 0, ""},
      {"a file under 240 bytes with a length byte", UserRecord("ANN\0"s, 200), true, 180,
       "ANN\0\0"s},
      {"an empty file: one empty pass", "", true, 0, ""},
      {"a record length of 0 in a file of 240 bytes or more is refused",
       UserRecord("ANN\0"s, 180, 0) + UserRecord("BOB\0"s, 180, 0), false, 0, ""},
      {"a record length of 0 at exactly 240 bytes is refused", UserRecord("ANN\0"s, 240, 0), false,
       0, ""},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    BbsFixture bbs;
    WriteFile(bbs.Path("BBS/USER.BBS"), c.file);
    // Starts opposite to the expected result, so that a run which never reaches the scan fails the
    // check below.
    bool scanned = !c.scanned;
    EXPECT_EQ(bbs.Run([&](RunContext& s, RunState& st) { scanned = ScanUserFile(s, st); }), 0);
    EXPECT_EQ(scanned, c.scanned);
    EXPECT_EQ(bbs.state.recordLength, c.recordLength);
    EXPECT_EQ(bbs.state.userNames, c.names);
    // Whatever the result, no open record may remain in the file table.
    EXPECT_TRUE(bbs.run.dos.files.open.empty()) << "the user file is closed again";
    EXPECT_EQ(ReadBytes(bbs.Path("BBS/USER.BBS")), c.file) << "the user file is only read";
  }
}

TEST(UserScan, ShowsEachNameOnTheStatusLine) {
  BbsFixture bbs(OnConsole());
  // 35 bytes of N fill nearly all of the cleared field, so the expected blanks after ZED show that
  // each shorter name wiped what the longer one left.
  const std::string longName(35, 'N');
  WriteFile(bbs.Path("BBS/USER.BBS"),
            UserRecord(longName + "\0"s) + UserRecord("ANN\0"s) + "ZED\0"s);
  ASSERT_EQ(bbs.Run([](RunContext& s, RunState& st) {
    Locate(s.screen, 3, 5);
    PrintText(s.screen, "Scanning USER.BBS: ");
    ScanUserFile(s, st);
  }),
            0);
  // The last name shown, from column 24, over the 36 cleared columns; the
  // ending byte 0 takes one more (blank) cell.
  EXPECT_EQ(bbs.Row(3).substr(0, 60), "    Scanning USER.BBS: ZED\0"s + std::string(33, ' '));
}

TEST(UserScan, ReadOnlyUserFileIsScanned) {
  BbsFixture bbs;
  WriteFile(bbs.Path("BBS/USER.BBS"), UserRecord("ANN\0"s));
  test::MakeReadOnly(bbs.Path("BBS/USER.BBS"));
  EXPECT_EQ(bbs.Run([](RunContext& s, RunState& st) { ScanUserFile(s, st); }), 0);
  EXPECT_EQ(bbs.state.userNames, "ANN\0\0"s);
}

TEST(UserScan, ListHasNoLengthLimit) {
  // 2,000 names of 20 bytes: 42,001 bytes, well past the 32,767 of a text.
  BbsFixture bbs;
  std::string file;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    std::string name = "USER NUMBER " + std::to_string(100000 + i) + "   ";
    // "USER NUMBER " plus six digits plus three blanks is 21 bytes, and cutting to 20 drops one
    // blank. Each record then adds 21 bytes with its byte 0, and 2,000 of them plus the closing
    // byte make 42,001.
    name.resize(20, 'x');
    file += UserRecord(name + "\0"s);
    expected += name + "\0"s;
  }
  expected += "\0"s;
  WriteFile(bbs.Path("BBS/USER.BBS"), file);
  EXPECT_EQ(bbs.Run([](RunContext& s, RunState& st) { ScanUserFile(s, st); }), 0);
  EXPECT_EQ(bbs.state.userNames.size(), expected.size());
  EXPECT_EQ(bbs.state.userNames, expected);
}

// The table of whole names made while the names are read holds every name
// of the list. A user file that grows past the room its length at opening
// made for names leaves the table unused, stopped before the list moves
// (the list still holds every name read).
TEST(UserScan, TableOfWholeNamesIsMadeWhileScanning) {
  // Names run from USER 100000. 3,000 are in the file when it is opened; with added = 20,000 the
  // rest, up to USER 122999, are written just before the first read of USER.BBS.
  for (const int added : {0, 20000}) {
    SCOPED_TRACE(added == 0 ? "as opened" : "grown while scanned");
    BbsFixture bbs;
    std::string file;
    std::string more;
    std::string expected;
    for (int i = 0; i < 3000 + added; ++i) {
      const std::string name = "USER " + std::to_string(100000 + i);
      (i < 3000 ? file : more) += UserRecord(name + "\0"s);
      expected += name + "\0"s;
    }
    expected += "\0"s;
    WriteFile(bbs.Path("BBS/USER.BBS"), file);
    if (added > 0) {
      bbs.host.BeforeFirst(CallKind::ReadAt, "USER.BBS",
                           [&] { WriteFile(bbs.Path("BBS/USER.BBS"), file + more); });
    }
    bool madeAhead = false;
    std::vector<char> whole;
    EXPECT_EQ(bbs.Run([&](RunContext& s, RunState& st) {
      NameMatcher::TableAhead ahead(st.userNames, 0);
      ScanUserFile(s, st, &ahead);
      EXPECT_EQ(ahead.Making(), added == 0) << "stopped before the list moved";
      const NameMatcher matcher(st.userNames, ahead);
      madeAhead = matcher.TableMadeAhead();
      matcher.FindWholeNames({"USER 100000", "USER 122999", "USER 1", "USER 123000"}, whole);
    }),
              0);
    EXPECT_EQ(bbs.state.userNames, expected);
    EXPECT_EQ(madeAhead, added == 0);
    // USER 100000 is always whole, and USER 122999 is found only when the file grew. USER 1 is
    // only a prefix and USER 123000 was never written, so both give 0.
    EXPECT_EQ(whole, (std::vector<char>{1, static_cast<char>(added > 0), 0, 0}));
  }
}

}  // namespace
}  // namespace tlv
