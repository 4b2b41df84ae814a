// The built program's command line: --help and --version print, exit 0 and
// leave every file alone; a refused command line exits 2 and leaves every
// file alone too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/usage.h"
#include "support/files.h"
#include "support/process.h"
#include "support/startup_screen.h"

namespace tlv {
namespace {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` in `directory` with exactly `environment`,
// standard input from the null device, standard output and error into files in
// `capture` (standard output into `stdoutPath` instead when one is given).
Outcome RunBinary(const std::string& program, const std::vector<std::string>& arguments,
                  const fs::path& directory, const std::vector<std::string>& environment,
                  const fs::path& capture, const fs::path& stdoutPath = {}) {
  const fs::path outPath = stdoutPath.empty() ? capture / "stdout" : stdoutPath;
  const fs::path errPath = capture / "stderr";
  Outcome outcome;
  outcome.status = process::RunToEnd(program, arguments, environment, directory.string(),
                                     outPath.string(), errPath.string())
                       .status;
  if (stdoutPath.empty()) outcome.out = ReadWholeFile(outPath);
  outcome.err = ReadWholeFile(errPath);
  return outcome;
}

// Every regular file below `root` with its contents.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    files[fs::relative(entry.path(), root).generic_string()] =
        entry.is_regular_file() ? ReadWholeFile(entry.path()) : std::string("<dir>");
  }
  return files;
}

// Every entry below `root` with its modification time, to the nanosecond.
std::map<std::string, fs::file_time_type> Times(const fs::path& root) {
  std::map<std::string, fs::file_time_type> times;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    times[fs::relative(entry.path(), root).generic_string()] = fs::last_write_time(entry.path());
  }
  return times;
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    bbs_ = root_ / "bbs";
    capture_ = root_ / "capture";
    fs::create_directories(bbs_ / "door");
    fs::create_directories(capture_);
    // A complete little BBS with one stale entry, so that a run that went
    // further than it should would leave traces.
    std::ofstream(bbs_ / "TALVERIN.CFG", std::ios::binary)
        << "BBSLOGFILE C:\\BBS.LOG\r\nTLVLOG C:\\DOOR\r\nLASTUSER C:\\LASTUS01.BBS\r\n";
    std::ofstream(bbs_ / "door" / "TALVERIN.DAT", std::ios::binary)
        << "[VERIFIED]\r\n555-555-1212 MARY ROE\r\n";
    std::ofstream(bbs_ / "USER.BBS", std::ios::binary) << std::string(240, '\0');
  }
  test::TempDir dir_;
  fs::path root_, bbs_, capture_;
};

TEST_F(CommandLineTest, HelpAndVersionPrintAndTouchNothing) {
  const struct {
    const char* argument;
    std::string expected;
  } cases[] = {{"--help", UsageText()}, {"--version", VersionText()}};
  const std::vector<std::string> environment = {
      "PATH=/usr/bin:/bin", "TLV=C:\\", "TLVMNT_DRIVE_C=" + bbs_.generic_string(), "TERM=xterm"};

  const auto before = Snapshot(bbs_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const Outcome outcome = RunBinary(TLVMNT_BINARY, {c.argument}, bbs_, environment, capture_);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.expected);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(Snapshot(bbs_), before);
  }
}

TEST_F(CommandLineTest, RefusedCommandLinesExitTwoAndTouchNothing) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-x", "C:\\"}, "invalid option -- 'x'"},
      {{"-n", "--max-drop"}, "option '--max-drop' requires an argument"},
      {{"--max-drop", "ten"},
       "invalid LIMIT 'ten' for --max-drop: give a count (50) or a share "
       "of the entries (10%)"},
      {{"--max-drop=150%", "C:\\"},
       "invalid LIMIT '150%' for --max-drop: give a count (50) or "
       "a share of the entries (10%)"},
      {{"--help=me"}, "option '--help' doesn't allow an argument"},
  };
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TLV=C:\\",
                                                "TLVMNT_DRIVE_C=" + bbs_.generic_string()};
  const auto before = Snapshot(bbs_);
  const auto times = Times(bbs_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = RunBinary(TLVMNT_BINARY, c.arguments, bbs_, environment, capture_);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, RefusalText(c.message));
    EXPECT_EQ(Snapshot(bbs_), before);
    EXPECT_EQ(Times(bbs_), times);
  }
}

TEST_F(CommandLineTest, ShortHelpAndHelpAmongOptionsPrintTheHelp) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-h"}, {"-n", "--help", "C:\\"}, {"--version", "-h"}}) {
    const Outcome outcome =
        RunBinary(TLVMNT_BINARY, arguments, bbs_, {"PATH=/usr/bin:/bin"}, capture_);
    EXPECT_EQ(outcome.status, 0) << arguments[0];
    EXPECT_EQ(outcome.out, UsageText()) << arguments[0];
    EXPECT_EQ(outcome.err, "") << arguments[0];
  }
}

// Standard error names the file of a stop, the host path as the system
// writes it (backslashes on Windows); standard output keeps the plain run's
// bytes, and a run that meets nothing leaves standard error empty.
TEST_F(CommandLineTest, StopsNameTheirFileOnStandardError) {
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                                "TLVMNT_DRIVE_C=" + bbs_.generic_string()};
  const auto hostPath = [this](const std::string& below) {
    return (bbs_ / below).make_preferred().string();
  };
  Outcome outcome = RunBinary(TLVMNT_BINARY, {"C:\\NONE"}, bbs_, environment, capture_);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, test::kStartupStream + test::kConfigNotFoundStop);
  EXPECT_EQ(outcome.err, "tlvmnt: TALVERIN.CFG not found: C:\\NONE\\TALVERIN.CFG (" +
                             hostPath("NONE/TALVERIN.CFG") + ")\n");

  // Its USER.BBS has a record length of 0: the user-file stop, with the reason.
  outcome = RunBinary(TLVMNT_BINARY, {"C:\\"}, bbs_, environment, capture_);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - 34), "\a *  USER.BBS FILE NOT FOUND  * \r\n");
  EXPECT_EQ(outcome.err, "tlvmnt: USER.BBS cannot be read (record length 0): C:\\USER.BBS (" +
                             hostPath("USER.BBS") + ")\n");
}

// Output that cannot be written is not reported as success.
TEST_F(CommandLineTest, HelpThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* argument : {"--help", "--version"}) {
    const Outcome outcome =
        RunBinary(TLVMNT_BINARY, {argument}, bbs_, {"PATH=/usr/bin:/bin"}, capture_, "/dev/full");
    EXPECT_EQ(outcome.status, 1) << argument;
  }
}

}  // namespace
}  // namespace tlv
