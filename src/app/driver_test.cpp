/*
 * Runs the whole driver on a temporary BBS tree and checks its screen, log, exit status and files.
 * It covers the stop when no configuration is found, the stops for a missing or unreadable user or
 * data file, a full purge on the console, and a standard-style log. Snapshot records the tree
 * before a run so a stop can show that only the log changed.
 */
#include "app/driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/stream_texts.h"
#include "support/test_bbs.h"

namespace tlv {
namespace {

using test::Entry;
using test::Exists;
using test::ReadBytes;
using test::ShortLogLine;
using test::TestBbs;
using test::UserRecord;
using test::WriteFile;
using namespace std::string_literals;

// The comment line is skipped. LOGSTYLE FD picks the short log style, TLVLOG gives
// C:\\BBS\\TALVERIN.DAT, and LASTUSER, cut before \\LASTUS, gives C:\\BBS\\USER.BBS.
const std::string kConfiguration =
    "; Talverin configuration\r\n"
    "BBSLOGFILE C:\\BBS\\BBS.LOG\r\n"
    "LOGSTYLE FD\r\n"
    "TLVLOG C:\\BBS\r\n"
    "LASTUSER C:\\BBS\\LASTUS01.BBS\r\n";
// Arrange writes users ANN LEE and JOHN SMITH, so only MARY ROE has no user and is purged.
const std::string kData =
    "[VERIFIED]\r\n" + Entry("555-555-1111", "JOHN SMITH") + Entry("555-555-1212", "MARY ROE");
const std::string kProcessing = ShortLogLine("Processing Talverin Data File");

// Every file under the tree, with its contents.
std::set<std::pair<std::string, std::string>> Snapshot(const TestBbs& bbs) {
  std::set<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs.dir.path())) {
    // A directory is stored with "/" as its contents, so a file replaced by a directory shows as a
    // change.
    files.emplace(entry.path().generic_string(),
                  entry.is_regular_file() ? ReadBytes(entry.path().string()) : "/");
  }
  return files;
}

// A BBS with the configuration found through TLV=C:\BBS.
void Arrange(TestBbs& bbs, const std::string& configuration = kConfiguration) {
  bbs.host.SetEnvironment({"TLVMNT_DRIVE_C=" + bbs.dir.path(), "TLV=C:\\BBS"});
  WriteFile(bbs.Path("BBS/TALVERIN.CFG"), configuration);
  WriteFile(bbs.Path("BBS/USER.BBS"), UserRecord("ANN LEE\0"s) + UserRecord("JOHN SMITH\0"s));
  WriteFile(bbs.Path("BBS/TALVERIN.DAT"), kData);
}

int RunDriverOn(TestBbs& bbs) { return RunProgram(bbs.run, RunDriver); }

TEST(Driver, WithoutConfigurationStopsAndTouchesNothing) {
  TestBbs bbs;
  const auto before = Snapshot(bbs);
  // With no configuration the log path is unknown, so nothing is logged; a run that is not strict
  // exits with 0.
  EXPECT_EQ(RunDriverOn(bbs), 0);
  EXPECT_EQ(bbs.terminal.output, test::kStartupStream + test::kConfigNotFoundStop);
  EXPECT_EQ(Snapshot(bbs), before);
}

TEST(Driver, ConfigurationStopOnTheConsole) {
  TestBbs bbs(/*console=*/true);
  EXPECT_EQ(RunDriverOn(bbs), 0);
  // LOADING TALVERIN.CFG FILE fills columns 5 to 29, and the bell takes no cell, so the
  // 30-character message fills columns 30 to 59. Column 31, the first '*', has attribute 12 (light
  // red) and the run ends on 7.
  EXPECT_EQ(bbs.Row(3).substr(0, 59),
            "    LOADING TALVERIN.CFG FILE *  TALVERIN.CFG NOT FOUND  * ");
  EXPECT_EQ(bbs.Attribute(3, 5), 15);
  EXPECT_EQ(bbs.Attribute(3, 31), 12);
  EXPECT_EQ(bbs.run.screen.attribute, 7);
}

struct StopCase {
  const char* what;
  std::function<void(TestBbs&)> arrange;
  std::string message;
};

TEST(Driver, StopsWhenTheUserOrDataFileIsMissing) {
  const std::string userStop = " *  USER.BBS FILE NOT FOUND  * ";
  const std::string dataStop = " *  TALVERIN.DAT FILE NOT FOUND  * ";
  const std::vector<StopCase> cases = {
      {"no LASTUSER line",
       [](TestBbs& b) {
         WriteFile(b.Path("BBS/TALVERIN.CFG"),
                   "BBSLOGFILE C:\\BBS\\BBS.LOG\r\nLOGSTYLE FD\r\nTLVLOG C:\\BBS\r\n");
       },
       userStop},
      {"no USER.BBS beside the last-user file",
       [](TestBbs& b) { std::filesystem::remove(b.Path("BBS/USER.BBS")); }, userStop},
      {"USER.BBS is a directory",
       [](TestBbs& b) {
         std::filesystem::remove(b.Path("BBS/USER.BBS"));
         std::filesystem::create_directory(b.Path("BBS/USER.BBS"));
       },
       userStop},
      {"a user file with a record length of 0",
       [](TestBbs& b) {
         WriteFile(b.Path("BBS/USER.BBS"),
                   UserRecord("ANN LEE\0"s, 180, 0) + UserRecord("JOHN SMITH\0"s, 180, 0));
       },
       userStop},
      {"no TLVLOG line",
       [](TestBbs& b) {
         WriteFile(b.Path("BBS/TALVERIN.CFG"),
                   "BBSLOGFILE C:\\BBS\\BBS.LOG\r\nLOGSTYLE FD\r\n"
                   "LASTUSER C:\\BBS\\LASTUS01.BBS\r\n");
         // Without TLVLOG the data path stays empty and counts as missing, so this
         // current-directory file is ignored.
         WriteFile(b.Path("TALVERIN.DAT"), kData);  // in the current directory
       },
       dataStop},
      {"no TALVERIN.DAT", [](TestBbs& b) { std::filesystem::remove(b.Path("BBS/TALVERIN.DAT")); },
       dataStop},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestBbs bbs;
    Arrange(bbs);
    c.arrange(bbs);
    const auto before = Snapshot(bbs);
    EXPECT_EQ(RunDriverOn(bbs), 0);
    const std::string output = bbs.terminal.output;
    // The bell, then the message; in stream mode a message that does not fit
    // the rest of the line starts a new one.
    const std::string tail = c.message + "\r\n";
    ASSERT_GE(output.size(), tail.size() + 3);
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
    const std::string head = output.substr(0, output.size() - tail.size());
    EXPECT_TRUE(head.ends_with("\a") || head.ends_with("\a\r\n")) << output;
    EXPECT_EQ(ReadBytes(bbs.Path("BBS/BBS.LOG")), kProcessing + ShortLogLine(c.message));
    // Nothing else changed: no work file, the data file as it was.
    auto after = Snapshot(bbs);
    // Apart from the log's two lines the tree must equal the snapshot.
    after.erase({bbs.Path("BBS/BBS.LOG"), kProcessing + ShortLogLine(c.message)});
    EXPECT_EQ(after, before);
  }
}

TEST(Driver, PurgesAndEndsInNormalColours) {
  TestBbs bbs(/*console=*/true);
  Arrange(bbs);
  ASSERT_EQ(RunDriverOn(bbs), 0) << bbs.terminal.output;
  EXPECT_EQ(ReadBytes(bbs.Path("BBS/TALVERIN.DAT")),
            "[VERIFIED]\r\n" + Entry("555-555-1111", "JOHN SMITH"));
  EXPECT_EQ(ReadBytes(bbs.Path("BBS/TALVERIN.BAK")), kData);
  EXPECT_FALSE(Exists(bbs.Path("BBS/TALVERIN.TMP")));
  EXPECT_EQ(ReadBytes(bbs.Path("BBS/BBS.LOG")),
            kProcessing + ShortLogLine("User: MARY ROE @ 555-555-1212  (Purged)") +
                ShortLogLine("BackingUp   TALVERIN.DAT  as  TALVERIN.BAK"));
  // Row 3: the data status, then the dropped name marked at column 65.
  EXPECT_EQ(bbs.Row(3).substr(0, 27), "    Scanning TALVERIN.DAT: ");
  // The status ends at index 27, and the name is padded to 37 characters before the mark.
  EXPECT_EQ(bbs.Row(3).substr(27, 46), "MARY ROE" + std::string(29, ' ') + " (purged)");
  EXPECT_EQ(bbs.Attribute(3, 5), 11);
  EXPECT_EQ(bbs.run.screen.attribute, 7);
  EXPECT_EQ(bbs.run.screen.printRow, 4);
  EXPECT_EQ(bbs.run.screen.printColumn, 1);
}

TEST(Driver, LogsInTheStandardStyleWithoutLogStyle) {
  TestBbs bbs;
  Arrange(bbs,
          "BBSLOGFILE C:\\BBS\\BBS.LOG\r\nTLVLOG C:\\BBS\r\nLASTUSER C:\\BBS\\LASTUS01.BBS\r\n");
  std::filesystem::remove(bbs.Path("BBS/TALVERIN.DAT"));
  EXPECT_EQ(RunDriverOn(bbs), 0);
  // Standard lines hold "+ ", the time stamp, a NUL, "TlvMnt" and two blanks; the message's own
  // leading blank makes three before '*'.
  EXPECT_EQ(ReadBytes(bbs.Path("BBS/BBS.LOG")),
            "+ 07 Mar 09:05:03\0TlvMnt  Processing Talverin Data File\r\n"s
            "+ 07 Mar 09:05:03\0TlvMnt   *  TALVERIN.DAT FILE NOT FOUND  * \r\n"s);
}

}  // namespace
}  // namespace tlv
