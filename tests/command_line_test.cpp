// The built program with --help and --version: it prints, exits 0 and
// leaves every file alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/usage.h"
#include "support/files.h"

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
// standard input from /dev/null, standard output and error into files in
// `capture` (standard output into `stdoutPath` instead when one is given).
Outcome RunBinary(const std::string& program, const std::vector<std::string>& arguments,
                  const fs::path& directory, const std::vector<std::string>& environment,
                  const fs::path& capture, const fs::path& stdoutPath = {}) {
  const fs::path outPath = stdoutPath.empty() ? capture / "stdout" : stdoutPath;
  const fs::path errPath = capture / "stderr";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  argv.reserve(arguments.size() + 2);
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  Outcome outcome;
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
    outcome.status = WEXITSTATUS(wstatus);
  }
  if (stdoutPath.empty()) outcome.out = ReadWholeFile(outPath);
  outcome.err = ReadWholeFile(errPath);
  return outcome;
}

// Every regular file below `root` with its contents.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    files[fs::relative(entry.path(), root).string()] =
        entry.is_regular_file() ? ReadWholeFile(entry.path()) : std::string("<dir>");
  }
  return files;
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
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TLV=C:\\",
                                                "TLVMNT_DRIVE_C=" + bbs_.string(), "TERM=xterm"};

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
