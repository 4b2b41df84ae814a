#include "app/user_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_bbs.h"

namespace tlv {
namespace {

using test::ReadBytes;
using test::TestBbs;
using test::UserRecord;
using test::WriteFile;
using namespace std::string_literals;

struct ScanCase {
  const char* what;
  std::string file;
  bool scanned;
  int recordLength;
  std::string names;
};

TEST(UserScan, CollectsEveryNameWithItsEndingByte) {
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
    TestBbs bbs;
    WriteFile(bbs.Path("BBS/USER.BBS"), c.file);
    bool scanned = !c.scanned;
    EXPECT_EQ(bbs.Run([&](RunContext& s, RunState& st) { scanned = ScanUserFile(s, st); }), 0);
    EXPECT_EQ(scanned, c.scanned);
    EXPECT_EQ(bbs.state.recordLength, c.recordLength);
    EXPECT_EQ(bbs.state.userNames, c.names);
    EXPECT_TRUE(bbs.run.dos.files.open.empty()) << "the user file is closed again";
    EXPECT_EQ(ReadBytes(bbs.Path("BBS/USER.BBS")), c.file) << "the user file is only read";
  }
}

TEST(UserScan, ShowsEachNameOnTheStatusLine) {
  TestBbs bbs(/*console=*/true);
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
  TestBbs bbs;
  WriteFile(bbs.Path("BBS/USER.BBS"), UserRecord("ANN\0"s));
  test::MakeReadOnly(bbs.Path("BBS/USER.BBS"));
  EXPECT_EQ(bbs.Run([](RunContext& s, RunState& st) { ScanUserFile(s, st); }), 0);
  EXPECT_EQ(bbs.state.userNames, "ANN\0\0"s);
}

TEST(UserScan, ListHasNoLengthLimit) {
  // 2,000 names of 20 bytes: 42,001 bytes, well past the 32,767 of a text.
  TestBbs bbs;
  std::string file;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    std::string name = "USER NUMBER " + std::to_string(100000 + i) + "   ";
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

}  // namespace
}  // namespace tlv
