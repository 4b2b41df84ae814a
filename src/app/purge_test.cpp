#include "app/purge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run_state.h"
#include "dos/file_access.h"
#include "dos/file_table.h"
#include "lib/name_matcher.h"
#include "runtime/failure.h"
#include "support/bbs_fixture.h"
#include "support/platform.h"
#include "support/reference_model.h"

namespace tlv {
namespace {

using test::CallKind;

using test::BbsFixture;
using test::Entry;
using test::Exists;
using test::OnConsole;
using test::ReadBytes;
using test::ShortLogLine;
using test::WriteFile;
using namespace std::string_literals;

const std::string kHead =
    "; Talverin verification data\r\n"
    "[PENDING]\r\n"
    "555-555-7302 LENA FAIRBANKS                      03-07-94  REQ\r\n"
    "[VERIFIED]\r\n";
const std::string kBackupMessage = "BackingUp   TALVERIN.DAT  as  TALVERIN.BAK";
const std::string kCurrentMessage = "TALVERIN.DAT Data File is Current";

int Purge(BbsFixture& bbs) {
  return bbs.Run([](RunContext& s, RunState& st) { PurgeDataFile(s, st); });
}

std::string Data(BbsFixture& bbs) { return ReadBytes(bbs.Path("BBS/TALVERIN.DAT")); }
std::string Backup(BbsFixture& bbs) { return ReadBytes(bbs.Path("BBS/TALVERIN.BAK")); }
std::string Log(BbsFixture& bbs) { return ReadBytes(bbs.Path("BBS/BBS.LOG")); }
bool HasWorkFile(BbsFixture& bbs) { return Exists(bbs.Path("BBS/TALVERIN.TMP")); }

TEST(Purge, DropsTheEntryOfADeletedUserAndKeepsABackup) {
  BbsFixture bbs(OnConsole());
  const std::string john = Entry("555-555-1111", "JOHN SMITH");
  const std::string mary = Entry("555-555-1212", "MARY ROE");
  const std::string old = kHead + john + mary;
  WriteFile(bbs.Path("BBS/TALVERIN.DAT"), old);
  bbs.state.userNames = "JOHN SMITH\0"s;

  ASSERT_EQ(Purge(bbs), 0) << bbs.terminal.output;

  EXPECT_EQ(Backup(bbs), old);
  EXPECT_EQ(Data(bbs), kHead + john);
  EXPECT_FALSE(HasWorkFile(bbs));
  EXPECT_EQ(Log(bbs),
            ShortLogLine("User: MARY ROE @ 555-555-1212  (Purged)") + ShortLogLine(kBackupMessage));
  EXPECT_TRUE(bbs.state.droppedAny);
  EXPECT_TRUE(bbs.state.inVerifiedSection);
  EXPECT_EQ(bbs.state.screenRow, 4);

  // JOHN SMITH was shown on row 3 and overwritten; MARY ROE stays there in
  // white, marked in light red at column 65.
  EXPECT_EQ(bbs.Row(3).substr(27, 50),
            "MARY ROE" + std::string(29, ' ') + " (purged)" + std::string(4, ' '));
  EXPECT_EQ(bbs.Attribute(3, 28), 15);
  EXPECT_EQ(bbs.Attribute(3, 66), 12);
}

struct MatchCase {
  const char* what;
  std::string userNames;
  std::string line;  // without its line end
  bool kept;
  std::string message;  // logged when dropped
};

TEST(Purge, MatchesNamesAsSubstringsOfTheListExactlyAndCaseSensitively) {
  const std::string john = "JOHN SMITH\0MARY ROE\0"s;
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // 36
  const std::vector<MatchCase> cases = {
      {"an entry whose name a user's name contains stays", john,
       "555-555-1111 SMITH                               03-07-94", true, ""},
      {"case matters", john, "555-555-1111 John Smith", false,
       "User: John Smith @ 555-555-1111  (Purged)"},
      {"a name never matches across two names of the list", john, "555-555-1111 SMITHMARY", false,
       "User: SMITHMARY @ 555-555-1111  (Purged)"},
      {"leading blanks of the name field do not count", john, "555-555-1111      MARY ROE   ", true,
       ""},
      {"only columns 13 to 48 are the name", longName + "\0"s, "555-555-1111" + longName + "XYZ",
       true, ""},
      {"a blank name stays while the list is not empty", john,
       "555-555-1111                                    03-07-94", true, ""},
      {"a blank name is dropped when the list is empty", "", "555-555-1111 ", false,
       "User:  @ 555-555-1111  (Purged)"},
      {"a line shorter than 13 columns has the empty name", "", "SHORT", false,
       "User:  @  (Purged)"},
      {"a line without a blank is quoted as nothing", john, "555-555-9999ZED", false,
       "User: ZED @  (Purged)"},
      {"no blank before the name: quoted up to the first blank in the name", john,
       "555-555-1212MARIE ROE", false, "User: MARIE ROE @ 555-555-1212MARIE  (Purged)"},
      {"a comment naming nobody stays", john, ";555-555-9999 NOBODY AT ALL", true, ""},
      {"a comment stays with an empty list", "", "; old entries below", true, ""},
      {"a later marker line is an entry like any other", john, "555-555-0000 [VERIFIED]", false,
       "User: [VERIFIED] @ 555-555-0000  (Purged)"},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    BbsFixture bbs;
    const std::string old = kHead + c.line + "\r\n";
    WriteFile(bbs.Path("BBS/TALVERIN.DAT"), old);
    bbs.state.userNames = c.userNames;
    ASSERT_EQ(Purge(bbs), 0) << bbs.terminal.output;
    EXPECT_FALSE(HasWorkFile(bbs));
    if (c.kept) {
      EXPECT_EQ(Data(bbs), old);
      EXPECT_FALSE(Exists(bbs.Path("BBS/TALVERIN.BAK")));
      EXPECT_EQ(Log(bbs), ShortLogLine(kCurrentMessage));
    } else {
      EXPECT_EQ(Data(bbs), kHead);
      EXPECT_EQ(Backup(bbs), old);
      EXPECT_EQ(Log(bbs), ShortLogLine(c.message) + ShortLogLine(kBackupMessage));
    }
  }
}

TEST(Purge, WithoutMarkerLineNothingIsTouched) {
  BbsFixture bbs;
  const std::string old = "; no verified section yet\r\n555-555-1111 MARY ROE\r\n";
  WriteFile(bbs.Path("BBS/TALVERIN.DAT"), old);
  std::filesystem::last_write_time(
      bbs.Path("BBS/TALVERIN.DAT"),
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  const long long before = test::ModificationTime(bbs.Path("BBS/TALVERIN.DAT"));
  ASSERT_EQ(Purge(bbs), 0) << bbs.terminal.output;
  EXPECT_EQ(Data(bbs), old);
  EXPECT_EQ(test::ModificationTime(bbs.Path("BBS/TALVERIN.DAT")), before);
  EXPECT_FALSE(HasWorkFile(bbs));
  EXPECT_FALSE(Exists(bbs.Path("BBS/TALVERIN.BAK")));
  EXPECT_EQ(Log(bbs), ShortLogLine(kCurrentMessage));
  EXPECT_FALSE(bbs.state.droppedAny);
}

struct FramingCase {
  const char* what;
  std::string data;
  std::string after;  // the data file afterwards
};

TEST(Purge, RewritesLineEndsAsTheLinesAreRead) {
  const std::string gone = "555-555-1212 MARY ROE";
  const std::vector<FramingCase> cases = {
      {"an empty file is current", "", ""},
      {"a byte 26 first is an empty file", "\x1a[VERIFIED]\r\n" + gone + "\r\n", ""},
      {"line feeds alone make one line, the marker line", "[VERIFIED]\n" + gone + "\n", ""},
      {"carriage returns alone end lines", "[VERIFIED]\r" + gone + "\r" + "; kept\r",
       "[VERIFIED]\r\n; kept\r\n"},
      {"a byte 26 and its padding are not copied",
       "[VERIFIED]\r\n; kept\r\n" + gone + "\r\n\x1a\x1a\x1a", "[VERIFIED]\r\n; kept\r\n"},
      {"the last line needs no line end", "[VERIFIED]\r\n; kept\r\n" + gone,
       "[VERIFIED]\r\n; kept\r\n"},
      {"byte 0 inside a line is lost", "[VER\0IFIED]\r\n;\0kept\r\n"s + gone + "\r\n",
       "[VERIFIED]\r\n;kept\r\n"},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.what);
    BbsFixture bbs;
    WriteFile(bbs.Path("BBS/TALVERIN.DAT"), c.data);
    bbs.state.userNames = "JOHN SMITH\0"s;
    ASSERT_EQ(Purge(bbs), 0) << bbs.terminal.output;
    EXPECT_EQ(Data(bbs), c.after.empty() ? c.data : c.after);
    EXPECT_FALSE(HasWorkFile(bbs));
    if (c.after.empty()) {
      EXPECT_FALSE(Exists(bbs.Path("BBS/TALVERIN.BAK")));
      EXPECT_EQ(Log(bbs), ShortLogLine(kCurrentMessage));
    } else {
      EXPECT_EQ(Backup(bbs), c.data);
    }
  }
}

// Lines that another program appended after a DOS end mark were never read:
// a purge that would drop entries stops before the swap rather than lose
// them, and says where the mark is. Without a drop nothing is rewritten, so
// the run is the usual one.
TEST(Purge, NeverRewritesAFileWithTextAfterItsEndMark) {
  const std::string gone = Entry("555-555-1212", "MARY ROE");
  const std::string appended = Entry("555-555-3434", "JOHN SMITH") + Entry("555-555-5656", "X");
  // Names of deleted users all different, too many for the matcher to keep
  // their answers.
  std::string manyGone = kHead;
  for (int i = 0; manyGone.size() < (std::size_t{1} << 20); ++i) {
    const std::string name = i % 4 == 0 ? "GONE " + std::to_string(i) : "JOHN SMITH";
    manyGone += Entry("555-555-" + std::to_string(1000 + i % 9000), name);
  }
  struct Case {
    const char* what;
    std::string data;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {"a drop, text after the mark", kHead + gone + "\x1a" + appended, 255},
           {"a drop, text after padding", kHead + gone + "\x1a\x1a\x1a" + appended, 255},
           {"no drop, text after the mark", kHead + "\x1a" + appended, 0},
       }) {
    SCOPED_TRACE(c.what);
    BbsFixture bbs;
    WriteFile(bbs.Path("BBS/TALVERIN.DAT"), c.data);
    WriteFile(bbs.Path("BBS/TALVERIN.BAK"), "the old backup");
    bbs.state.userNames = "JOHN SMITH\0"s;
    ASSERT_EQ(Purge(bbs), c.status) << bbs.terminal.output;
    EXPECT_EQ(Data(bbs), c.data);
    EXPECT_EQ(Backup(bbs), "the old backup");
    EXPECT_FALSE(HasWorkFile(bbs));
    if (c.status != 0) {
      EXPECT_NE(bbs.terminal.output.find("Error 05 occurred"), std::string::npos);
      const std::size_t mark = c.data.find('\x1a');
      EXPECT_NE(bbs.terminal.errors.find(std::to_string(c.data.size() - mark - 1) +
                                         " bytes follow its end mark (a byte 26 at offset " +
                                         std::to_string(mark) + ")"),
                std::string::npos)
          << bbs.terminal.errors;
      EXPECT_EQ(Log(bbs), ShortLogLine("User: MARY ROE @ 555-555-1212  (Purged)"));
    }
  }
}

TEST(Purge, ReplacesLeftoverWorkAndBackupFiles) {
  BbsFixture bbs;
  const std::string old = kHead + Entry("555-555-1212", "MARY ROE");
  WriteFile(bbs.Path("BBS/TALVERIN.DAT"), old);
  WriteFile(bbs.Path("BBS/TALVERIN.TMP"), "half a work file from a run that ended early");
  WriteFile(bbs.Path("BBS/TALVERIN.BAK"), "the backup of an earlier purge");
  bbs.state.userNames = "JOHN SMITH\0"s;
  ASSERT_EQ(Purge(bbs), 0) << bbs.terminal.output;
  EXPECT_EQ(Data(bbs), kHead);
  EXPECT_EQ(Backup(bbs), old);
  EXPECT_FALSE(HasWorkFile(bbs));
}

TEST(Purge, SecondRunFindsTheFileCurrent) {
  BbsFixture first;
  const std::string old =
      kHead + Entry("555-555-1111", "JOHN SMITH") + Entry("555-555-1212", "MARY ROE");
  WriteFile(first.Path("BBS/TALVERIN.DAT"), old);
  first.state.userNames = "JOHN SMITH\0"s;
  ASSERT_EQ(Purge(first), 0);
  const std::string purged = Data(first);

  BbsFixture second;
  for (const auto& entry : std::filesystem::directory_iterator(first.Path("BBS"))) {
    std::filesystem::copy_file(entry.path(), second.Path("BBS") / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  second.state.userNames = "JOHN SMITH\0"s;
  ASSERT_EQ(Purge(second), 0) << second.terminal.output;
  EXPECT_EQ(Data(second), purged);
  EXPECT_EQ(Backup(second), old);
  EXPECT_FALSE(HasWorkFile(second));
  EXPECT_EQ(Log(second), Log(first) + ShortLogLine(kCurrentMessage));
}

TEST(Purge, WorkAndBackupFilesLieBesideTheDataFileInADottedDirectory) {
  BbsFixture bbs;
  const std::string old = kHead + Entry("555-555-1212", "MARY ROE");
  WriteFile(bbs.Path("BBS.V2/TALVERIN.DAT"), old);
  bbs.state.dataPath = "C:\\BBS.V2\\TALVERIN.DAT";
  ASSERT_EQ(Purge(bbs), 0) << bbs.terminal.output;
  EXPECT_EQ(ReadBytes(bbs.Path("BBS.V2/TALVERIN.DAT")), kHead);
  EXPECT_EQ(ReadBytes(bbs.Path("BBS.V2/TALVERIN.BAK")), old);
  EXPECT_FALSE(Exists(bbs.Path("BBS.V2/TALVERIN.TMP")));
  EXPECT_FALSE(Exists(bbs.Path("BBS.TMP")));
  EXPECT_FALSE(Exists(bbs.Path("BBS.BAK")));
}

TEST(Purge, HostNamesInLowerCaseAreFoundAndTheDataFileKeepsItsName) {
  BbsFixture bbs;
  const std::string old = kHead + Entry("555-555-1212", "MARY ROE");
  std::filesystem::remove(bbs.Path("BBS"));
  WriteFile(bbs.Path("bbs/talverin.dat"), old);
  WriteFile(bbs.Path("bbs/talverin.bak"), "older backup");
  bbs.state.userNames = "JOHN SMITH\0"s;
  ASSERT_EQ(Purge(bbs), 0) << bbs.terminal.output;
  EXPECT_EQ(ReadBytes(bbs.Path("bbs/talverin.dat")), kHead);
  EXPECT_EQ(ReadBytes(bbs.Path("bbs/TALVERIN.BAK")), old);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.Path("bbs"))) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"BBS.LOG", "TALVERIN.BAK", "talverin.dat"}));
}

TEST(Purge, ManyDroppedEntriesScrollTheListAndPurgeEverything) {
  const int kDropped = 30;
  std::string lines;
  std::string log;
  for (int i = 1; i <= kDropped; ++i) {
    const std::string name = "GONE USER " + std::to_string(100 + i);
    lines += Entry("555-555-" + std::to_string(1000 + i), name);
    log += ShortLogLine("User: " + name + " @ 555-555-" + std::to_string(1000 + i) + "  (Purged)");
  }
  // A kept entry last: it too needs a row after the 30th drop.
  lines += Entry("555-555-1111", "JOHN SMITH");
  log += ShortLogLine(kBackupMessage);

  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "console" : "stream");
    BbsFixture bbs(OnConsole(console));
    WriteFile(bbs.Path("BBS/TALVERIN.DAT"), kHead + lines);
    bbs.state.userNames = "JOHN SMITH\0"s;
    ASSERT_EQ(Purge(bbs), 0) << bbs.terminal.output;
    EXPECT_EQ(Data(bbs), kHead + Entry("555-555-1111", "JOHN SMITH"));
    EXPECT_EQ(Backup(bbs), kHead + lines);
    EXPECT_EQ(Log(bbs), log);
    EXPECT_LE(bbs.state.screenRow, 25);
    if (!console) continue;
    // The newest dropped names are the last rows of the list, in order; the
    // kept name examined last is shown on row 25.
    for (int row = 2; row <= 24; ++row) {
      SCOPED_TRACE(row);
      const std::string name = "GONE USER " + std::to_string(100 + kDropped - 24 + row);
      EXPECT_EQ(bbs.Row(row).substr(27, 50),
                name + std::string(37 - name.size(), ' ') + " (purged)" + std::string(4, ' '));
      EXPECT_EQ(bbs.Attribute(row, 28), 15);
      EXPECT_EQ(bbs.Attribute(row, 66), 12);
    }
    EXPECT_EQ(bbs.Row(25).substr(27, 50), "JOHN SMITH" + std::string(40, ' '));
  }
}

TEST(Purge, WithoutHardLinksTheTwoRenamesGiveTheSameFiles) {
  BbsFixture bbs;
  const std::string old = kHead + Entry("555-555-1212", "MARY ROE");
  WriteFile(bbs.Path("BBS/TALVERIN.DAT"), old);
  bbs.state.userNames = "JOHN SMITH\0"s;
  bbs.host.FailEvery(CallKind::Link, EPERM);
  ASSERT_EQ(Purge(bbs), 0) << bbs.terminal.output;
  EXPECT_EQ(bbs.host.faultsInjected(), 1);
  EXPECT_EQ(Data(bbs), kHead);
  EXPECT_EQ(Backup(bbs), old);
  EXPECT_FALSE(HasWorkFile(bbs));
}

// The work file is written in blocks far larger than a line: a data file of
// several blocks comes out byte for byte, and a disk that is full at the
// first block ends the run in the middle of the file with the data file
// whole and no backup.
TEST(Purge, AWorkFileOfSeveralBlocksComesOutWholeOrNotAtAll) {
  std::string old = kHead;
  std::string fresh = kHead;
  for (int i = 0; i < 4000; ++i) {
    const std::string kept = Entry("555-555-" + std::to_string(1000 + i), "JOHN SMITH");
    old += kept;
    fresh += kept;
    if (i % 1000 == 500) old += Entry("555-555-1212", "MARY ROE");
  }
  ASSERT_GT(fresh.size(), 3 * kWriteBufferSize);
  {
    BbsFixture bbs;
    WriteFile(bbs.Path("BBS/TALVERIN.DAT"), old);
    bbs.state.userNames = "JOHN SMITH\0"s;
    ASSERT_EQ(Purge(bbs), 0) << bbs.terminal.output;
    EXPECT_EQ(Data(bbs), fresh);
    EXPECT_EQ(Backup(bbs), old);
    EXPECT_FALSE(HasWorkFile(bbs));
  }
  {
    BbsFixture bbs;
    WriteFile(bbs.Path("BBS/TALVERIN.DAT"), old);
    bbs.state.userNames = "JOHN SMITH\0"s;
    bbs.host.FailEvery(CallKind::Write, ENOSPC, "TALVERIN.TMP");
    EXPECT_EQ(Purge(bbs), 255);
    EXPECT_NE(bbs.terminal.output.find("Error 61 occurred"), std::string::npos)
        << bbs.terminal.output;
    bbs.host.ClearFaults();
    EXPECT_EQ(Data(bbs), old);
    EXPECT_FALSE(Exists(bbs.Path("BBS/TALVERIN.BAK")));
    EXPECT_TRUE(bbs.run.dos.files.open.empty());
  }
}

struct FailureCase {
  const char* what;
  std::function<void(BbsFixture&)> arrange;
  int error;
  bool workFileIsNew;  // the work file holds the complete new contents
};

// The count made before a purge (for a limit on what it drops) is the
// purge's own count, whatever the lines hold, also when the count cannot
// read ahead of the file and counts line by line.
TEST(Purge, CountBeforeThePurgeIsThePurgesOwnCount) {
  const std::string gone = Entry("555-555-0000", "GONE AWAY");
  const std::string john = Entry("555-555-1111", "JOHN SMITH");
  const std::string mary = Entry("555-555-1212", "MARY ROE");
  // Names of deleted users all different, too many for the matcher to keep
  // their answers.
  std::string manyGone = kHead;
  for (int i = 0; manyGone.size() < (std::size_t{1} << 20); ++i) {
    const std::string name = i % 4 == 0 ? "GONE " + std::to_string(i) : "JOHN SMITH";
    manyGone += Entry("555-555-" + std::to_string(1000 + i % 9000), name);
  }
  struct Case {
    const char* what;
    std::string data;
    std::uint64_t entries;
    std::uint64_t dropped;
  };
  const std::vector<Case> cases = {
      {"entries and comments", kHead + john + gone + "; GONE TOO\r\n" + mary + gone, 4, 2},
      {"a dropped entry holding a byte 0", kHead + john + "555-555-0001 GO\0NE\r\n"s + mary, 3, 1},
      {"a line feed inside a dropped entry", kHead + "555-555-0002 GONE\nX\r\n" + mary, 2, 1},
      {"a byte 26 before later entries", kHead + gone + "\x1A" + gone + gone, 1, 1},
      {"a last line ended by a byte 26", kHead + john + "555-555-0009 GONE\x1A" + gone, 2, 1},
      {"a last line without a line end", kHead + john + "555-555-0003 GONE LAST", 2, 1},
      {"carriage returns alone", "[VERIFIED]\r555-555-0004 GONE\r555-555-0005 MARY\r", 2, 1},
      {"parts of names, short lines, empty names",
       kHead + "555-555-0006 N SMI\r\n555-555-0007 Y\r\nshort\r\n\r\n555-555-0008 ROEX\r\n", 5, 1},
      {"no marker", john + gone, 0, 0},
      {"nothing", "", 0, 0},
  };
  for (const Case& c : cases) {
    for (const bool readAheadFails : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (readAheadFails ? ", reading ahead fails" : ""));
      BbsFixture bbs;
      WriteFile(bbs.Path("BBS/TALVERIN.DAT"), c.data);
      bbs.state.userNames = "JOHN SMITH\0MARY ROE\0"s;
      if (readAheadFails) bbs.host.FailEvery(CallKind::ReadAt, EIO);
      PurgeCount counted;
      PurgeCount purged;
      ASSERT_EQ(bbs.Run([&](RunContext& s, RunState& st) {
        NameMatcher matcher(st.userNames);
        counted = CountDroppedEntries(s, st, matcher);
        st.dryRun = true;
        purged = PurgeDataFile(s, st, matcher);
      }),
                0)
          << bbs.terminal.output;
      EXPECT_EQ(counted.entries, c.entries);
      EXPECT_EQ(counted.dropped, c.dropped);
      EXPECT_EQ(purged.entries, c.entries);
      EXPECT_EQ(purged.dropped, c.dropped);
    }
  }
}

// An entry added after the count is the purge's to find: with every answer
// of the count kept, the purge holds no name for answering together, and the
// new name (no user's, and not looked for before) is still looked for.
TEST(Purge, EntryAddedAfterTheCountIsDroppedByThePurge) {
  BbsFixture bbs;
  const std::string data = kHead + Entry("555-555-1111", "JOHN SMITH") +
                           Entry("555-555-0000", "GONE AWAY") + Entry("555-555-1212", "MARY ROE");
  WriteFile(bbs.Path("BBS/TALVERIN.DAT"), data);
  bbs.state.userNames = "JOHN SMITH\0MARY ROE\0"s;
  PurgeCount counted;
  PurgeCount purged;
  bool keptEvery = false;
  ASSERT_EQ(bbs.Run([&](RunContext& s, RunState& st) {
    NameMatcher matcher(st.userNames);
    counted = CountDroppedEntries(s, st, matcher);
    keptEvery = matcher.KeptEveryAnswer();
    WriteFile(bbs.Path("BBS/TALVERIN.DAT"),
              data + Entry("555-555-0001", "ANOTHER ONE") + Entry("555-555-0002", "SMITH"));
    st.dryRun = true;
    purged = PurgeDataFile(s, st, matcher);
  }),
            0)
      << bbs.terminal.output;
  EXPECT_TRUE(keptEvery);
  EXPECT_EQ(counted.entries, 3u);
  EXPECT_EQ(counted.dropped, 1u);
  EXPECT_EQ(purged.entries, 5u);
  EXPECT_EQ(purged.dropped, 2u);
}

// The data file is read in large blocks, a round at a time, and each line
// once. A file of several blocks comes out as the rules of its lines say,
// however the rounds end: a matcher that answers few names together (short
// rounds), lines the blocks cannot stand for (a byte 0, a line feed) close
// together and far apart, a line too long for a text, a block read that
// fails half way.
TEST(Purge, RoundsOfBlocksGiveTheLinesOfTheFile) {
  const std::string users = "JOHN SMITH\0MARY ROE\0ANN LEE\0"s;
  std::string plain = kHead;
  for (int i = 0; plain.size() < (std::size_t{7} << 19); ++i) {  // 3.5 MiB
    const char* name = i % 97 == 0 ? "GONE AWAY" : i % 3 == 0 ? "MARY ROE" : "JOHN SMITH";
    plain += Entry("555-555-" + std::to_string(1000 + i % 9000), name);
    if (i % 1000 == 0) plain += "; GONE BUT COMMENTED\r\n";
  }
  auto withOthers = [&](std::size_t from, std::size_t to, std::size_t every) {
    std::string data = plain;
    for (std::size_t at = from; at < to; at += every) {
      const std::size_t line = data.find("\r\n", at) + 2;  // the next line's start
      data.insert(line + 20, line % 2 == 0 ? "\0"s : "\n"s);
    }
    return data;
  };
  // Names of deleted users all different, too many for the matcher to keep
  // their answers.
  std::string manyGone = kHead;
  for (int i = 0; manyGone.size() < (std::size_t{1} << 20); ++i) {
    const std::string name = i % 4 == 0 ? "GONE " + std::to_string(i) : "JOHN SMITH";
    manyGone += Entry("555-555-" + std::to_string(1000 + i % 9000), name);
  }
  struct Case {
    const char* what;
    std::string data;
    std::size_t batchNames = 0;  // 0: as the list asks
    int failingBlockRead = 0;    // the n-th block read of the data file fails
    std::uint64_t heldLineBytes = std::uint64_t{64} << 20;
  };
  const std::vector<Case> cases = {
      {"plain lines over several blocks", plain},
      {"short rounds", plain, 8},
      {"other lines close together", withOthers(1000000, 1200000, 300)},
      {"other lines far apart", withOthers(100, plain.size() - 100, 700000)},
      {"other lines close together, short rounds", withOthers(0, 90000, 200), 8},
      {"a line too long half way",
       plain.substr(0, 2000000) + std::string(40000, 'x') + "\r\n" + plain.substr(2000000)},
      {"a block read failing half way", plain, 0, 2},
      {"rounds holding less than they read", plain, 0, 0, 700000},
      {"rounds holding less than they read, other lines",
       withOthers(100, plain.size() - 100, 300000), 0, 0, 700000},
      {"rounds holding less than they read, short rounds", plain, 64, 0, 200000},
      {"rounds holding less than they read, answers not kept", manyGone, 0, 0, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BbsFixture bbs;
    WriteFile(bbs.Path("BBS/TALVERIN.DAT"), c.data);
    bbs.state.userNames = users;
    bbs.state.heldLineBytes = c.heldLineBytes;
    if (c.failingBlockRead > 0) bbs.host.FailNthOf(CallKind::ReadAt, c.failingBlockRead, EIO);
    NameMatcher::Tuning tuning;
    tuning.batchNames = c.batchNames;
    const int status = bbs.Run([&](RunContext& s, RunState& st) {
      NameMatcher matcher(st.userNames, tuning);
      PurgeDataFile(s, st, matcher);
    });
    const model::PurgeResult expected = model::Purge(c.data, users);
    if (expected.tooLong) {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(Data(bbs), c.data);
      continue;
    }
    ASSERT_EQ(status, 0) << bbs.terminal.output;
    EXPECT_TRUE(Data(bbs) == expected.work);  // not printed: megabytes
    EXPECT_EQ(Backup(bbs), c.data);
    const std::string log = Log(bbs);
    std::size_t logged = 0;
    for (std::size_t at = log.find("(Purged)"); at != std::string::npos;
         at = log.find("(Purged)", at + 1)) {
      ++logged;
    }
    EXPECT_EQ(logged, expected.dropped.size());
    // Plain lines that rounds hold are read once, in the blocks: the
    // reading's own buffer is filled at its start and its end, and once
    // where a round that held all it could ends. Rounds after one that read
    // on for the matcher hold their lines too, the answers to those names
    // being kept.
    if (c.data == plain && c.failingBlockRead == 0) {
      int reads = 0;
      for (const test::HostCall& call : bbs.host.calls()) {
        if (call.kind == CallKind::Read && call.detail.find("TALVERIN.DAT") != std::string::npos) {
          ++reads;
        }
      }
      EXPECT_LE(reads, 2 + c.data.size() / c.heldLineBytes);
    }
  }
}

// Reading on for the matcher tells it the names of lines that a later round
// holds; that round takes their wholeness from then, unless a line changed
// meanwhile (another program rewrote it in place): such a line, and every
// one after it, is looked up again, so that no name is kept for the name
// that stood there before.
TEST(Purge, ALineRewrittenBeforeItsRoundIsLookedUpAgain) {
  const std::string users = "JOHN SMITH\0MARY ROE\0ANN LEE\0"s;
  std::string data = kHead;
  for (int i = 0; data.size() < (std::size_t{7} << 19); ++i) {  // 3.5 MiB
    data += Entry("555-555-" + std::to_string(1000 + i % 9000), i % 97 == 0  ? "GONE AWAY"
                                                                : i % 3 == 0 ? "MARY ROE"
                                                                             : "JOHN SMITH");
  }
  // Past the first round (a block of 2 MiB): a user's name that becomes no
  // user's, and a deleted user's name that becomes a user's.
  std::string rewritten = data;
  const std::size_t smith = rewritten.find("JOHN SMITH", std::size_t{5} << 19);
  rewritten.replace(smith, 10, "JOHN SMYTH");
  const std::size_t gone = rewritten.find("GONE AWAY", std::size_t{6} << 19);
  rewritten.replace(gone, 9, "ANN LEE  ");
  for (const bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewritten" : "as it was");
    BbsFixture bbs;
    const std::string path = bbs.Path("BBS/TALVERIN.DAT");
    WriteFile(path, data);
    bbs.state.userNames = users;
    bbs.state.heldLineBytes = 700000;
    // The first round's lines are written out before the next round is read.
    if (rewrite) {
      bbs.host.BeforeFirst(CallKind::Write, "TALVERIN.TMP", [&] {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(smith));
        file.write(rewritten.data() + smith, 10);
        file.seekp(static_cast<std::streamoff>(gone));
        file.write(rewritten.data() + gone, 9);
      });
    }
    const int status = bbs.Run([&](RunContext& s, RunState& st) {
      NameMatcher matcher(st.userNames);
      PurgeDataFile(s, st, matcher);
      EXPECT_TRUE(matcher.EveryAnswerKept());
    });
    ASSERT_EQ(status, 0) << bbs.terminal.output;
    const std::string& now = rewrite ? rewritten : data;
    const model::PurgeResult expected = model::Purge(now, users);
    EXPECT_TRUE(Data(bbs) == expected.work);  // not printed: megabytes
    EXPECT_EQ(Log(bbs).find("JOHN SMYTH") != std::string::npos, rewrite);
  }
}

// Past the first round, lines whose names the matcher was told while it
// was read are handled as their blocks come, each next block read just
// before a block's lines are handled: every block is read once, the host
// calls come in the same order in every run, and a run told to end or a
// work file that cannot be written there ends it with the data file whole.
TEST(Purge, LinesKnownAheadAreHandledAsTheirBlocksAreRead) {
  const std::string users = "JOHN SMITH\0MARY ROE\0ANN LEE\0"s;
  std::string data = kHead;
  for (int i = 0; data.size() < (std::size_t{5} << 20); ++i) {
    data += Entry("555-555-" + std::to_string(1000 + i % 9000), i % 97 == 0  ? "GONE AWAY"
                                                                : i % 3 == 0 ? "MARY ROE"
                                                                             : "JOHN SMITH");
  }
  const model::PurgeResult expected = model::Purge(data, users);
  struct Outcome {
    int status = -1;
    std::vector<std::string> calls;
    std::string data;
    bool workFile = false;
    std::string output;
    std::string log;
  };
  auto run = [&](const std::function<void(BbsFixture&)>& arrange) {
    BbsFixture bbs;
    WriteFile(bbs.Path("BBS/TALVERIN.DAT"), data);
    bbs.state.userNames = users;
    // A round holds the first block (the data file is longer than it can
    // hold whole), with marks for 131,072 lines (8 MiB) further on.
    bbs.state.heldLineBytes = kKeptBlockBytes / 2;
    arrange(bbs);
    Outcome outcome;
    outcome.status = bbs.Run([&](RunContext& s, RunState& st) {
      NameMatcher matcher(st.userNames);
      PurgeDataFile(s, st, matcher);
    });
    const std::string root = bbs.root();
    for (const test::HostCall& call : bbs.host.calls()) {
      // The fixture's own directory aside.
      std::string detail = call.detail;
      for (std::size_t at = detail.find(root); at != std::string::npos;
           at = detail.find(root, at)) {
        detail.replace(at, root.size(), "<root>");
      }
      outcome.calls.push_back(std::string(NameOf(call.kind)) + " " + detail);
    }
    outcome.data = Data(bbs);
    outcome.workFile = HasWorkFile(bbs);
    outcome.output = bbs.terminal.output;
    outcome.log = Log(bbs);
    return outcome;
  };
  const Outcome first = run([](BbsFixture&) {});
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(first.data == expected.work);  // not printed: megabytes
  EXPECT_EQ(run([](BbsFixture&) {}).calls, first.calls);
  // The first round holds the first block and reads on through the rest for
  // the matcher before any line is written; after that, each block of the
  // rest is read once.
  const auto firstWrite = std::find_if(first.calls.begin(), first.calls.end(), [](const auto& c) {
    return c.rfind("Write", 0) == 0 && c.find("TALVERIN.TMP") != std::string::npos;
  });
  ASSERT_NE(firstWrite, first.calls.end());
  const auto isBlockRead = [](const std::string& c) {
    return c.rfind("ReadAt", 0) == 0 && c.find("TALVERIN.DAT") != std::string::npos;
  };
  const auto blocksAfter = (data.size() - kKeptBlockBytes + kKeptBlockBytes - 1) / kKeptBlockBytes;
  EXPECT_EQ(static_cast<std::size_t>(std::count_if(firstWrite, first.calls.end(), isBlockRead)),
            blocksAfter);
  // A work file write between two block reads of the rest.
  const auto lateRead = std::find_if(firstWrite, first.calls.end(), isBlockRead) + 1;
  const auto lateWrite = std::find_if(lateRead, first.calls.end(), [](const std::string& c) {
    return c.rfind("Write", 0) == 0 && c.find("TALVERIN.TMP") != std::string::npos;
  });
  ASSERT_NE(lateWrite, first.calls.end());
  const int lateCall = static_cast<int>(lateWrite - first.calls.begin()) + 1;

  const Outcome told = run([&](BbsFixture& bbs) {
    bbs.host.BeforeCall(lateCall, [&bbs] { bbs.terminal.endingSignal = SIGTERM; });
  });
  EXPECT_EQ(told.status, 128 + SIGTERM) << told.output;
  EXPECT_TRUE(told.data == data);
  EXPECT_FALSE(told.workFile);
  EXPECT_NE(told.log.find("Purge interrupted"), std::string::npos);

  const Outcome full = run([&](BbsFixture& bbs) { bbs.host.FailAt(lateCall, ENOSPC); });
  EXPECT_EQ(full.status, 255);
  EXPECT_NE(full.output.find("Error 61 occurred"), std::string::npos) << full.output;
  EXPECT_TRUE(full.data == data);

  // A block read that fails there, the first one or the one before a
  // block's lines are handled: the lines from it on are read the usual way,
  // to the same end.
  const int lateReadCall = static_cast<int>(lateRead - first.calls.begin());
  for (const int call : {lateReadCall, lateReadCall + 1}) {
    ASSERT_TRUE(isBlockRead(first.calls[static_cast<std::size_t>(call - 1)]));
    const Outcome unread = run([&](BbsFixture& bbs) { bbs.host.FailAt(call, EIO); });
    ASSERT_EQ(unread.status, 0) << unread.output;
    EXPECT_TRUE(unread.data == expected.work);
  }
}

// A data file a round can hold is held whole, and read once before the
// first line is written. A longer one is held a quarter as much at a time:
// its rounds lay in no more memory than they need, as the lines past the
// first round are read again anyway, each block once after the first write.
TEST(Purge, ADataFileTooLongToHoldWholeIsHeldAQuarterAtATime) {
  const std::string users = "JOHN SMITH\0MARY ROE\0"s;
  const std::uint64_t holds = 4 * kKeptBlockBytes;
  struct Case {
    std::size_t bytes;
    std::size_t readsAfterFirstWrite;
  };
  const Case cases[] = {
      {holds - kKeptBlockBytes / 2, 0},  // 7 MiB: held whole
      // 9 MiB: blocks held until they hold a quarter (two, each a little
      // short of 2 MiB), the 5 MiB after them read again.
      {holds + kKeptBlockBytes / 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string data = kHead;
    for (int i = 0; data.size() < c.bytes; ++i) {
      data += Entry("555-555-" + std::to_string(1000 + i % 9000), i % 97 == 0  ? "GONE AWAY"
                                                                  : i % 3 == 0 ? "MARY ROE"
                                                                               : "JOHN SMITH");
    }
    BbsFixture bbs;
    WriteFile(bbs.Path("BBS/TALVERIN.DAT"), data);
    bbs.state.userNames = users;
    bbs.state.heldLineBytes = holds;
    ASSERT_EQ(bbs.Run([&](RunContext& s, RunState& st) {
      NameMatcher matcher(st.userNames);
      PurgeDataFile(s, st, matcher);
    }),
              0)
        << bbs.terminal.output;
    EXPECT_TRUE(Data(bbs) == model::Purge(data, users).work);  // not printed: megabytes
    const auto& calls = bbs.host.calls();
    const auto firstWrite = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
      return call.kind == CallKind::Write && call.detail.find("TALVERIN.TMP") != std::string::npos;
    });
    ASSERT_NE(firstWrite, calls.end());
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(firstWrite, calls.end(),
                                                     [](const auto& call) {
                                                       return call.kind == CallKind::ReadAt &&
                                                              call.detail.find("TALVERIN.DAT") !=
                                                                  std::string::npos;
                                                     })),
              c.readsAfterFirstWrite);
  }
}

// With a limit, the purge counts before it shows, logs or makes anything:
// from the round it has read when that holds the whole file, else in a pass
// of its own. Over the limit it stops there; under it, it purges as without.
TEST(Purge, ALimitIsCountedBeforeAnythingIsMade) {
  const std::string gone = Entry("555-555-0000", "GONE AWAY");
  const std::string john = Entry("555-555-1111", "JOHN SMITH");
  std::string data = kHead;
  for (int i = 0; i < 3000; ++i) data += i % 100 == 7 ? gone : john;  // 30 dropped
  for (const bool severalRounds : {false, true}) {
    for (const std::uint64_t most : {std::uint64_t{29}, std::uint64_t{30}}) {
      SCOPED_TRACE(std::string(severalRounds ? "several rounds" : "one round") + ", at most " +
                   std::to_string(most));
      BbsFixture bbs(OnConsole());
      WriteFile(bbs.Path("BBS/TALVERIN.DAT"), data);
      WriteFile(bbs.Path("BBS/TALVERIN.TMP"), "left over");
      bbs.state.userNames = "JOHN SMITH\0"s;
      NameMatcher::Tuning tuning;
      tuning.batchNames = severalRounds ? 1 : 0;  // a round per name that is no user's
      const DropLimit limit{false, most};
      PurgeCount count;
      ASSERT_EQ(bbs.Run([&](RunContext& s, RunState& st) {
        NameMatcher matcher(st.userNames, tuning);
        count = PurgeDataFile(s, st, matcher, &limit);
      }),
                0)
          << bbs.terminal.output;
      EXPECT_EQ(count.entries, 3000u);
      EXPECT_EQ(count.dropped, 30u);
      EXPECT_EQ(count.overLimit, most < 30);
      EXPECT_TRUE(bbs.dos.files.open.empty());
      if (count.overLimit) {
        EXPECT_EQ(Data(bbs), data);
        EXPECT_EQ(ReadBytes(bbs.Path("BBS/TALVERIN.TMP")), "left over");  // not even that
        EXPECT_FALSE(Exists(bbs.Path("BBS/TALVERIN.BAK")));
        EXPECT_EQ(Log(bbs).find("Purged"), std::string::npos);
        EXPECT_EQ(bbs.Row(3).find("GONE"), std::string::npos) << "a name was shown";
      } else {
        EXPECT_EQ(Backup(bbs), data);
        EXPECT_FALSE(HasWorkFile(bbs));
      }
    }
  }
}

TEST(Purge, FailuresEndTheRunWithTheDataFileWhole) {
  const std::string old =
      kHead + Entry("555-555-1111", "JOHN SMITH") + Entry("555-555-1212", "MARY ROE");
  const std::string fresh = kHead + Entry("555-555-1111", "JOHN SMITH");
  const std::vector<FailureCase> cases = {
      {"a read-only leftover work file",
       [](BbsFixture& b) {
         WriteFile(b.Path("BBS/TALVERIN.TMP"), "leftover");
         test::MakeReadOnly(b.Path("BBS/TALVERIN.TMP"));
       },
       75, false},
      {"a read-only old backup",
       [](BbsFixture& b) {
         WriteFile(b.Path("BBS/TALVERIN.BAK"), "older");
         test::MakeReadOnly(b.Path("BBS/TALVERIN.BAK"));
       },
       75, true},
      {"a directory in the backup's place",
       [](BbsFixture& b) { std::filesystem::create_directory(b.Path("BBS/TALVERIN.BAK")); }, 58,
       true},
      {"the disk full while the work file is written",
       [](BbsFixture& b) { b.host.FailEvery(CallKind::Write, ENOSPC, "TALVERIN.TMP"); }, 61, false},
      {"the data file refused",
       [](BbsFixture& b) { b.host.FailEvery(CallKind::Open, EACCES, "TALVERIN.DAT"); }, 75, false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    BbsFixture bbs;
    WriteFile(bbs.Path("BBS/TALVERIN.DAT"), old);
    bbs.state.userNames = "JOHN SMITH\0"s;
    c.arrange(bbs);
    EXPECT_EQ(Purge(bbs), 255);
    EXPECT_NE(bbs.terminal.output.find("Error " + std::to_string(c.error) + " occurred"),
              std::string::npos)
        << bbs.terminal.output;
    bbs.host.ClearFaults();
    EXPECT_EQ(Data(bbs), old);
    if (c.workFileIsNew) {
      EXPECT_EQ(ReadBytes(bbs.Path("BBS/TALVERIN.TMP")), fresh);
    }
    EXPECT_TRUE(bbs.run.dos.files.open.empty());
  }
}

// The process stopped before any one host call of a purge (a crash, a
// power cut) leaves TALVERIN.DAT whole, old or new; the next run then ends
// with the same files as a run that was never stopped.
TEST(Purge, StoppedAtAnyHostCallLeavesTheDataFileWhole) {
  TLVMNT_POSIX_ONLY("fork");
  const std::string old = kHead + Entry("555-555-1111", "JOHN SMITH") + "; comment\r\n" +
                          Entry("555-555-1212", "MARY ROE") + Entry("555-555-1313", "TOM BECK");
  const std::string fresh = kHead + Entry("555-555-1111", "JOHN SMITH") + "; comment\r\n";
  const auto arrange = [&](BbsFixture& b) {
    WriteFile(b.Path("BBS/TALVERIN.DAT"), old);
    WriteFile(b.Path("BBS/TALVERIN.TMP"), "leftover work file");
    WriteFile(b.Path("BBS/TALVERIN.BAK"), "older backup");
    b.state.userNames = "JOHN SMITH\0"s;
  };

  BbsFixture reference;
  arrange(reference);
  ASSERT_EQ(Purge(reference), 0) << reference.terminal.output;
  ASSERT_EQ(Data(reference), fresh);
  ASSERT_EQ(Backup(reference), old);
  ASSERT_FALSE(HasWorkFile(reference));
  const int calls = reference.host.callCount();
  ASSERT_GT(calls, 10);
  RecordProperty("host_calls", calls);

  for (int call = 1; call <= calls; ++call) {
    const std::string where = reference.host.DescribeCall(call);
    SCOPED_TRACE(where);
    BbsFixture bbs;
    arrange(bbs);
    bbs.host.ExitAt(call, 99);
    ASSERT_EQ(test::RunInChild([&] { Purge(bbs); }), 99) << "stopped at " << where;
    const std::string data = Data(bbs);
    EXPECT_TRUE(data == old || data == fresh) << "TALVERIN.DAT after a stop: " << data;

    bbs.Restart();
    bbs.state.userNames = "JOHN SMITH\0"s;
    ASSERT_EQ(Purge(bbs), 0) << bbs.terminal.output;
    EXPECT_EQ(Data(bbs), fresh);
    EXPECT_EQ(Backup(bbs), old);
    EXPECT_FALSE(HasWorkFile(bbs));
  }
}

}  // namespace
}  // namespace tlv
