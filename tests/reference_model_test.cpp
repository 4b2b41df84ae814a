// The models the fuzz targets and whole-run tests judge the program by must
// themselves give the documented answers.
#include "support/reference_model.h"

#include <gtest/gtest.h>

namespace tlv::model {
namespace {

using V = std::vector<Bytes>;

TEST(ReferenceModelTest, LineFraming) {
  struct Case {
    Bytes bytes;
    V lines;
    bool tooLong = false;
  };
  const Case cases[] = {
      {"A\r\nB\rC", {"A", "B", "C"}},
      {"A\r\r\nB", {"A", "", "B"}},
      {"A\nB\r\n", {"A\nB"}},
      {"A\n\rB\r\n", {"A\n\rB"}},
      {Bytes("A\0B\r", 4), {"AB"}},
      {"A\r\n\x1a"
       "B",
       {"A"}},
      {"", {}},
      {"\x1a"
       "A",
       {}},
      {"A\r\n\r\n", {"A", ""}},
      {Bytes("\0\0", 2), {""}},
      {Bytes(32766, 'x'), {Bytes(32766, 'x')}},
      {Bytes(32767, 'x'), {}, true},
      {"A\r\n" + Bytes(40000, 'x'), {"A"}, true},
  };
  // Each case is checked both for the lines it yields and for its tooLong flag. These cases show
  // the following: only CR ends a line, so an LF alone stays inside it; NUL bytes are dropped;
  // byte 1A ends the input; an unended tail still counts as a line; 32766 bytes is the longest
  // line, and 32767 sets tooLong while the lines before it are kept.
  for (const Case& c : cases) {
    const Lines got = ReadLines(c.bytes);
    EXPECT_EQ(got.lines, c.lines) << testing::PrintToString(c.bytes.substr(0, 20));
    EXPECT_EQ(got.tooLong, c.tooLong);
  }
}

// Builds a data line: the field padded with blanks to column 12, then the name padded to column
// 48, then a date.
Bytes Entry(const Bytes& field, const Bytes& name) {
  Bytes line = field;
  line.resize(12, ' ');
  line += name;
  line.resize(48, ' ');
  return line + " 01-01-94";
}

TEST(ReferenceModelTest, PurgeDropsUnknownUsersOnly) {
  const Bytes names("JOHN SMITH\0", 11);
  const Bytes john = Entry("555-555-1111", " JOHN SMITH");
  const Bytes mary = Entry("555-555-1212", " MARY ROE");
  const Bytes data = "head\r\n[VERIFIED]\r\n" + john + "\r\n" + mary + "\r\n;x\r\n" +
                     Entry("1", "SMITH") + "\r\nshort\r\nNOBLANK\r\n";
  // Only MARY ROE, who is not in the name list, is dropped. Lines before the marker, the comment
  // line, the short line and the line without a blank all stay, and the backup message follows the
  // purge messages.
  const PurgeResult r = Purge(data, names);
  EXPECT_EQ(r.work, "head\r\n[VERIFIED]\r\n" + john + "\r\n;x\r\n" + Entry("1", "SMITH") +
                        "\r\nshort\r\nNOBLANK\r\n");
  EXPECT_EQ(r.logMessages, V({"User: MARY ROE @ 555-555-1212  (Purged)",
                              "BackingUp   TALVERIN.DAT  as  TALVERIN.BAK"}));

  // With an empty list even a short line goes, and a line without a blank
  // is quoted as nothing.
  const PurgeResult none = Purge("[VERIF\r\nNOBLANK\r\n;c\r\n", "");
  EXPECT_EQ(none.work, "[VERIF\r\n;c\r\n");
  EXPECT_EQ(none.logMessages.front(), "User:  @  (Purged)");

  // With no marker nothing is dropped, and the single log message says the file is current.
  const PurgeResult current = Purge("no marker\r\nat all", "");
  EXPECT_FALSE(current.droppedAny());
  EXPECT_EQ(current.logMessages, V({"TALVERIN.DAT Data File is Current"}));
  EXPECT_TRUE(Purge("\x1a", names).empty);
}

TEST(ReferenceModelTest, Configuration) {
  // Keywords match in any case and values are uppercased. A line that starts with a blank is
  // skipped, so X never replaces the log path.
  const ConfigResult r = ReadConfiguration(
      "; c\r\nbbslogfile c:\\max\\max.log\r\nLOGSTYLE F\r\nTLVLOG C:\\DOOR\r\n"
      "LASTUSER C:\\MAX\\LASTUS01.BBS\r\n BBSLOGFILE X\r\nabc\r\n");
  EXPECT_EQ(r.logPath, "C:\\MAX\\MAX.LOG");
  EXPECT_EQ(r.shortLogStyle, 0);
  EXPECT_EQ(r.dataPath, "C:\\DOOR\\TALVERIN.DAT");
  EXPECT_EQ(r.userPath, "C:\\MAX\\USER.BBS");

  // A bare LOGSTYLE gives the short style. A 70-character TLVLOG is cut to 60 before the file name
  // is added.
  const ConfigResult s = ReadConfiguration(
      "BBSLOGFILE FD.LOG\r\nLOGSTYLE\r\nLASTUSER C:\\MAX\\LAST.BBS\r\nTLVLOG " + Bytes(70, 'D'));
  EXPECT_EQ(s.shortLogStyle, 1);
  EXPECT_EQ(s.userPath, "USER.BBS");
  EXPECT_EQ(s.dataPath, Bytes(60, 'D') + "\\TALVERIN.DAT");

  // With LF-only line ends the whole text is one line, so the log path runs to the end and TLVLOG
  // is never seen.
  const ConfigResult lf = ReadConfiguration("BBSLOGFILE A\nTLVLOG B\n");
  EXPECT_EQ(lf.logPath, "A\nTLVLOG B\n");
  EXPECT_EQ(lf.dataPath, "");
}

Bytes Record(const Bytes& name, std::size_t length) {
  Bytes r = name + Bytes(1, '\0');
  r.resize(length, '\0');
  return r;
}

TEST(ReferenceModelTest, UserScan) {
  Bytes file = Record("JOHN SMITH", 180) + Record("MARY ROE", 180) + Record("", 180);
  file[161] = 9;
  // The 9 at offset 161 has the scan settle on 180-byte records, and each name is collected with
  // its NUL.
  const ScanResult r = ScanUsers(file);
  EXPECT_EQ(r.recordLength, 180);
  EXPECT_EQ(r.userNames, Bytes("JOHN SMITH\0MARY ROE\0\0\0", 22));

  // A partial last record still yields its name, here ANN.
  Bytes shortTail = file.substr(0, 360) + "ANN";
  EXPECT_EQ(ScanUsers(shortTail).userNames, Bytes("JOHN SMITH\0MARY ROE\0ANN\0", 24));
  // 240 zero bytes are taken as damaged, 239 are not.
  EXPECT_TRUE(ScanUsers(Bytes(240, '\0')).damaged);
  EXPECT_FALSE(ScanUsers(Bytes(239, '\0')).damaged);
  EXPECT_EQ(ScanUsers("").userNames, "");
}

}  // namespace
}  // namespace tlv::model
