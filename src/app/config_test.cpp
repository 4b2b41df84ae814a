/*
 * Checks the configuration reader against a temporary directory that C: paths resolve into.
 * ConfigurationPath is tested alone for how the command tail and TLV choose the path.
 * ReadConfiguration is tested for where it looks, which lookups end the run with a fatal error,
 * and how each keyword line changes the run's values. Each case builds a fresh TestRun and fills
 * in its environment and arguments before Prepare.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "runtime/failure.h"
#include "support/log_host.h"

namespace tlv {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::TestRun;
using test::WriteFile;
namespace fs = std::filesystem;

// Each case gets a fresh run, and a failure prints the first variable and the last argument.
// Several arguments reach the tail joined by blanks, and leading blanks are trimmed, so {"", "",
// "c:\\door"} gives "C:\\DOOR".
TEST(ConfigTest, PathFromTailAndEnvironment) {
  struct Case {
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    Text expected;
  };
  // The upper-cased tail "C:\\X.CFGDIR\\SUB" holds ".CFG" past its first character, so Search
  // gives a position above 0 and the tail is returned whole. Only a tail with no ".CFG" anywhere
  // gets "\\TALVERIN.CFG" appended.
  const std::vector<Case> cases = {
      {{"TLV=C:\\BBS"}, {}, "C:\\BBS\\TALVERIN.CFG"},
      {{"TLV=c:\\bbs"}, {}, "C:\\BBS\\TALVERIN.CFG"},
      // The tail wins over the variable.
      {{"TLV=C:\\BBS"}, {"d:\\cfg"}, "D:\\CFG\\TALVERIN.CFG"},
      {{}, {"  c:\\door\\talverin.cfg"}, "C:\\DOOR\\TALVERIN.CFG"},
      {{}, {"", "", "c:\\door"}, "C:\\DOOR\\TALVERIN.CFG"},
      {{}, {"C:\\DOOR\\SITE.CFG"}, "C:\\DOOR\\SITE.CFG"},
      // ".CFG" anywhere makes the tail the file's own path.
      {{}, {"c:\\x.cfgdir\\sub"}, "C:\\X.CFGDIR\\SUB"},
      // Blanks at the end and inside stay; a tab is no blank.
      {{}, {"C:\\BBS "}, "C:\\BBS \\TALVERIN.CFG"},
      {{}, {"C:\\BBS", "X"}, "C:\\BBS X\\TALVERIN.CFG"},
      {{}, {"\tx"}, "\tX\\TALVERIN.CFG"},
      // Texts are joined as they stand.
      {{}, {"C:\\BBS\\"}, "C:\\BBS\\\\TALVERIN.CFG"},
      {{"TLV=C:\\BBS\\"}, {}, "C:\\BBS\\\\TALVERIN.CFG"},
      // Names match in case; an empty variable counts as absent.
      {{"tlv=C:\\BBS"}, {}, "TALVERIN.CFG"},
      {{"TLV="}, {}, "TALVERIN.CFG"},
      {{}, {}, "TALVERIN.CFG"},
      {{}, {"   "}, "TALVERIN.CFG"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestRun run(dir.path());
    for (const std::string& entry : c.environment) run.host.environment.push_back(entry);
    run.host.arguments = c.arguments;
    run.Prepare();
    EXPECT_EQ(ConfigurationPath(run.context), c.expected)
        << (c.environment.empty() ? "" : c.environment[0]) << " | "
        << (c.arguments.empty() ? "" : c.arguments.back());
  }
}

// The file is read where the path leads, and only there.
TEST(ConfigTest, FoundThroughVariableTailOrCurrentDirectory) {
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    bool found;
  };
  // Every configuration file written below has a BBSLOGFILE line, so a logPath other than the
  // sentinel "UNSET" proves that a file was read. The lower-case bbs/talverin.cfg is still found
  // through TLV=c:\\bbs.
  const std::vector<Case> cases = {
      {"variable", {"TLV=c:\\bbs"}, {}, true},
      {"tail naming the directory", {}, {"c:\\bbs"}, true},
      {"tail naming the file", {}, {"C:\\DOOR\\SITE.CFG"}, true},
      {"current directory", {}, {}, true},
      {"tail wins over a variable that would find one", {"TLV=C:\\BBS"}, {"C:\\EMPTY"}, false},
      {"missing directory", {"TLV=C:\\NOWHERE"}, {}, false},
      {"a directory, not a file", {}, {"C:\\DIR.CFG"}, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "bbs");
    fs::create_directories(dir / "DOOR");
    fs::create_directories(dir / "EMPTY");
    // DIR.CFG holds ".CFG", so the tail is taken as the file's own path, but it names a directory
    // and no ordinary file is found.
    fs::create_directories(dir / "DIR.CFG");
    WriteFile(dir / "bbs/talverin.cfg", "BBSLOGFILE C:\\BBS\\BBS.LOG\r\n");
    WriteFile(dir / "DOOR/SITE.CFG", "BBSLOGFILE C:\\DOOR\\BBS.LOG\r\n");
    WriteFile(dir / "TALVERIN.CFG", "BBSLOGFILE C:\\BBS.LOG\r\n");
    TestRun run(dir.path());
    for (const std::string& entry : c.environment) run.host.environment.push_back(entry);
    run.host.arguments = c.arguments;
    run.Prepare();
    RunState state;
    state.log.logPath = "UNSET";
    EXPECT_EQ(ReadConfiguration(run.context, state), c.found) << c.what;
    if (c.found) {
      EXPECT_NE(state.log.logPath, "UNSET") << c.what;
    } else {
      EXPECT_EQ(state.log.logPath, "UNSET") << c.what;
    }
    // Found or not, the reader must leave no file open, no host handle held and nothing on the
    // terminal.
    EXPECT_TRUE(run.context.dos.files.open.empty()) << c.what;
    EXPECT_EQ(run.host.handlesOpen, 0) << c.what;
    EXPECT_TRUE(run.terminal.output.empty()) << c.what;
  }
}

TEST(ConfigTest, PathThatCannotBeTestedEndsTheRun) {
  const std::vector<std::pair<std::string, ErrorNumber>> cases = {
      {"c:\\a,b", kErrBadFileName},
      {"q:\\bbs", kErrDeviceUnavailable},
  };
  // These lookups do not count as "not found". A comma in the name and an unknown drive each raise
  // FatalErrorSignal with their own number, so reaching ADD_FAILURE means the path was accepted.
  for (const auto& [tail, number] : cases) {
    TempDir dir;
    TestRun run(dir.path());
    run.host.arguments = {tail};
    run.Prepare();
    RunState state;
    try {
      ReadConfiguration(run.context, state);
      ADD_FAILURE() << tail << " was accepted";
    } catch (const FatalErrorSignal& failure) {
      EXPECT_EQ(failure.number(), number) << tail;
    }
  }
}

TEST(ConfigTest, KeywordLines) {
  const Text sixty(60, 'A');
  struct Case {
    const char* what;
    std::string contents;
    Text logPath;
    bool shortLogStyle;
    Text dataPath;
    Text userPath;
  };
  // Every case starts from these values; a value whose keyword is absent keeps it.
  const Text kLog = "INIT.LOG";
  const Text kData = "INIT.DAT";
  const Text kUser = "INIT.BBS";
  // In "keyword alone keeps the earlier value", the line "BBSLOGFILE FD.LOG" leaves value as
  // "FD.LOG". "LOGSTYLE" has no blank, so its key is the whole line and that old value is applied;
  // its first two characters "FD" set the short style. In "cut, then trailing blanks removed", the
  // first 60 characters of the TLVLOG value are 58 B's and two blanks, which TrimRight drops.
  const std::vector<Case> cases = {
      {"empty file", "", kLog, false, kData, kUser},
      {"all four",
       "BBSLOGFILE C:\\MAX\\MAX.LOG\r\nLOGSTYLE FD\r\nTLVLOG C:\\DOOR\r\n"
       "LASTUSER C:\\MAX\\LASTUS01.BBS\r\n",
       "C:\\MAX\\MAX.LOG", true, "C:\\DOOR\\TALVERIN.DAT", "C:\\MAX\\USER.BBS"},
      {"keys and values in any case", "bbslogfile c:\\max\\max.log\r\nTlvLog c:\\door\r\n",
       "C:\\MAX\\MAX.LOG", false, "C:\\DOOR\\TALVERIN.DAT", kUser},
      {"last line without line end", "lastuser c:\\max\\lastus01.bbs", kLog, false, kData,
       "C:\\MAX\\USER.BBS"},
      {"no \\LASTUS in the value", "LASTUSER C:\\MAX\\LAST.BBS\r\n", kLog, false, kData,
       "USER.BBS"},
      {"first \\LASTUS counts", "LASTUSER C:\\LASTUS\\LASTUS.BBS\r\n", kLog, false, kData,
       "C:\\USER.BBS"},
      {"blanks around and inside the value", "BBSLOGFILE   c:\\a b.log   \r\n", "C:\\A B.LOG",
       false, kData, kUser},
      {"a tab after the blank is part of the value", "BBSLOGFILE \tx\r\n", "\tX", false, kData,
       kUser},
      {"TLVLOG cut to 60", "TLVLOG " + sixty + "0123456789\r\n", kLog, false,
       sixty + "\\TALVERIN.DAT", kUser},
      {"cut, then trailing blanks removed",
       "TLVLOG " + Text(58, 'B') + "     TAIL\r\nBBSLOGFILE " + sixty + "XYZ\r\n", sixty, false,
       Text(58, 'B') + "\\TALVERIN.DAT", kUser},
      {"LOGSTYLE fd", "LOGSTYLE fd\r\n", kLog, true, kData, kUser},
      {"LOGSTYLE FDX", "LOGSTYLE FDX\r\n", kLog, true, kData, kUser},
      {"LOGSTYLE F", "LOGSTYLE F\r\n", kLog, false, kData, kUser},
      {"short style never returns", "LOGSTYLE FD\r\nLOGSTYLE STD\r\n", kLog, true, kData, kUser},
      {"later value wins", "TLVLOG C:\\ONE\r\nTLVLOG C:\\TWO\r\n", kLog, false,
       "C:\\TWO\\TALVERIN.DAT", kUser},
      {"blank before the keyword", " BBSLOGFILE X\r\n", kLog, false, kData, kUser},
      {"tab as separator", "BBSLOGFILE\tX\r\n", kLog, false, kData, kUser},
      {"keyword alone keeps the earlier value", "BBSLOGFILE FD.LOG\r\nLOGSTYLE\r\n", "FD.LOG", true,
       kData, kUser},
      {"an ignored keyword still leaves its value", "SOMEKEY c:\\else.log\r\nBBSLOGFILE\r\n",
       "C:\\ELSE.LOG", false, kData, kUser},
      {"keyword alone before any value", "BBSLOGFILE\r\n", "", false, kData, kUser},
      {"skipped lines leave the value alone", "BBSLOGFILE FDX\r\n; x y\r\nF D\r\nLOGSTYLE\r\n",
       "FDX", true, kData, kUser},
      {"short and comment lines", "abc\r\n;BBSLOGFILE X\r\n   \r\n\r\n", kLog, false, kData, kUser},
      {"line feeds alone make one line", "BBSLOGFILE c:\\x.log\nLOGSTYLE FD\nTLVLOG C:\\D\n",
       "C:\\X.LOG\nLOGSTYLE FD\nTLVLOG C:\\D\n", false, kData, kUser},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "TALVERIN.CFG", c.contents);
    TestRun run(dir.path());
    run.Prepare();
    RunState state;
    state.log.logPath = kLog;
    state.dataPath = kData;
    state.userPath = kUser;
    // Lines of three characters or fewer, such as "F D", and lines starting with ';' are skipped
    // before the value is touched. In " BBSLOGFILE X" the first blank is at the start, so the key
    // trims to empty and matches nothing. Text with only line feeds reads as one line.
    ASSERT_TRUE(ReadConfiguration(run.context, state)) << c.what;
    EXPECT_EQ(state.log.logPath, c.logPath) << c.what;
    EXPECT_EQ(state.log.shortLogStyle, c.shortLogStyle) << c.what;
    EXPECT_EQ(state.dataPath, c.dataPath) << c.what;
    EXPECT_EQ(state.userPath, c.userPath) << c.what;
    EXPECT_TRUE(run.context.dos.files.open.empty()) << c.what;
    // Reading must leave the file's bytes exactly as they were.
    EXPECT_EQ(ReadBytes(dir / "TALVERIN.CFG"), c.contents) << c.what;
  }
}

}  // namespace
}  // namespace tlv
