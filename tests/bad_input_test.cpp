// Inputs the program cannot handle end with its stop or a numbered report and
// leave the operator's files as they were; none crashes, hangs or takes
// memory in proportion to a file it only needs to read a line of.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/bbs_fixture.h"
#include "support/process.h"

namespace tlv {
namespace {

using std::chrono::milliseconds;

struct Ran {
  process::Ended ended;
  std::string output;
};

Ran RunBinary(const test::BbsFixture& bbs) {
  test::TempDir outDir;
  const std::string out = outDir / "stdout";
  const pid_t pid = process::Spawn(TLVMNT_BINARY, {}, bbs.Environment(), out);
  Ran ran;
  ran.ended = process::Wait(pid, milliseconds(60000));
  ran.output = test::ReadFile(out).value_or("");
  return ran;
}

// The operator's files: everything but the work file and the log.
void ExpectUntouched(const test::BbsFixture& bbs, const std::string& what) {
  const test::Contents& c = bbs.contents();
  EXPECT_EQ(test::ReadFile(bbs.Config()), c.config) << what;
  EXPECT_EQ(test::ReadFile(bbs.Users()), c.users) << what;
  EXPECT_EQ(test::ReadFile(bbs.Data()), c.data) << what;
  EXPECT_EQ(test::ReadFile(bbs.Backup()), c.oldBackup) << what;
}

TEST(BadInputTest, OverlongLinesEndWithError5AndChangeNothing) {
  struct Case {
    const char* what;
    bool inConfig;
    std::size_t length;
    bool refused;
  };
  const Case cases[] = {
      {"data line of 32,766 bytes", false, 32766, false},
      {"data line of 32,767 bytes", false, 32767, true},
      {"data line of 100,000 bytes", false, 100000, true},
      {"configuration line of 32,767 bytes", true, 32767, true},
  };
  for (const Case& c : cases) {
    test::Contents contents = test::StandardContents();
    contents.oldWork.clear();
    const std::string line(c.length, 'Q');
    if (c.inConfig) {
      contents.config = "; x\r\n" + line + "\r\n" + contents.config;
    } else {
      contents.data = "; head\r\n" + line + "\r\n" + contents.data;
    }
    test::BbsFixture bbs(contents);
    const Ran ran = RunBinary(bbs);
    if (!c.refused) {
      EXPECT_EQ(ran.ended.status, 0) << c.what;
      continue;
    }
    EXPECT_EQ(ran.ended.status, 255) << c.what;
    EXPECT_NE(ran.output.find("Error 05 occurred"), std::string::npos) << c.what << ran.output;
    ExpectUntouched(bbs, c.what);
    if (c.inConfig) {
      // Nothing is known of the log yet, and nothing else has been touched.
      EXPECT_EQ(test::ReadFile(bbs.Log()), contents.log) << c.what;
      EXPECT_FALSE(test::Exists(bbs.Work())) << c.what;
    } else {
      // The work file keeps the lines before the long one until the next run.
      EXPECT_EQ(test::ReadFile(bbs.Work()), std::string("; head\r\n")) << c.what;
    }
  }
}

TEST(BadInputTest, DamagedUserFileStopsAsAMissingOne) {
  test::Contents contents = test::StandardContents();
  contents.oldWork.clear();
  contents.users[161] = 0;  // record length 0 in a file of 900 bytes
  test::BbsFixture bbs(contents);
  const Ran ran = RunBinary(bbs);
  EXPECT_EQ(ran.ended.status, 0);
  EXPECT_NE(ran.output.find(" *  USER.BBS FILE NOT FOUND  * "), std::string::npos) << ran.output;
  ExpectUntouched(bbs, "damaged user file");
  EXPECT_FALSE(test::Exists(bbs.Work()));
  const std::string log = test::ReadFile(bbs.Log()).value_or("");
  EXPECT_NE(log.find(" *  USER.BBS FILE NOT FOUND  * "), std::string::npos) << log;
}

TEST(BadInputTest, ConfigurationWithLineFeedEndsIsOneLine) {
  // Read as a single line: BBSLOGFILE with the rest of the file as its value
  // (a path with line feeds in it, which no log can have), and no LASTUSER.
  test::Contents contents = test::StandardContents();
  contents.oldWork.clear();
  contents.config =
      "BBSLOGFILE C:\\BBS\\BBS.LOG\nLOGSTYLE FD\nTLVLOG C:\\DOOR\nLASTUSER C:\\BBS\\LASTUS01.BBS\n";
  test::BbsFixture bbs(contents);
  const Ran ran = RunBinary(bbs);
  EXPECT_EQ(ran.ended.status, 0);
  EXPECT_NE(ran.output.find(" *  USER.BBS FILE NOT FOUND  * "), std::string::npos) << ran.output;
  ExpectUntouched(bbs, "line feed configuration");
  EXPECT_EQ(test::ReadFile(bbs.Log()), contents.log);
  EXPECT_FALSE(test::Exists(bbs.Work()));
}

TEST(BadInputTest, HugeFilesAreNotTakenIntoMemory) {
  // 1 GiB files that are holes after their first bytes: a program that read
  // them whole would need that much memory, and time.
  constexpr off_t kHuge = off_t{1} << 30;
  struct Case {
    const char* what;
    std::string start;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"data file with an endless first line", std::string(40000, 'Q'), 255, "Error 05 occurred"},
      {"configuration with an endless first line", std::string(40000, 'Q'), 255,
       "Error 05 occurred"},
  };
  for (const Case& c : cases) {
    test::Contents contents = test::StandardContents();
    contents.oldWork.clear();
    test::BbsFixture bbs(contents);
    const bool config = std::string(c.what).find("configuration") != std::string::npos;
    const std::string path = config ? bbs.Config() : bbs.Data();
    test::WriteFile(path, c.start);
    ASSERT_EQ(truncate(path.c_str(), kHuge), 0);
    const Ran ran = RunBinary(bbs);
    EXPECT_EQ(ran.ended.status, c.status) << c.what;
    EXPECT_NE(ran.output.find(c.message), std::string::npos) << c.what << ran.output;
    EXPECT_LT(ran.ended.maxResidentKb, 200 * 1024) << c.what;
    EXPECT_EQ(test::ReadFile(bbs.Users()), contents.users) << c.what;
    EXPECT_EQ(test::ReadFile(bbs.Backup()), contents.oldBackup) << c.what;
  }
}

}  // namespace
}  // namespace tlv
