// The built program and the failure probe with standard output redirected:
// what reaches the stream and the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/files.h"
#include "support/startup_screen.h"

namespace tlv {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `program arguments` in `dir` with standard input from /dev/null and
// standard output and error into dir/out and dir/err; returns the exit status.
int RunIn(const fs::path& dir, const std::string& program, const std::string& arguments) {
  // A clean environment: no drive mapping, no NO_COLOR.
  const std::string command = "cd '" + dir.string() + "' && env -i PATH=\"$PATH\" '" + program +
                              "' " + arguments + " >out 2>err </dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RunEnd, PlainRunWritesTheStartupScreenToTheStream) {
  TempDir dir;
  EXPECT_EQ(RunIn(dir.path(), TLVMNT_BINARY, ""), 0);
  EXPECT_EQ(ReadFile(dir / "out"), test::kStartupStream + test::kConfigNotFoundStop);
}

TEST(RunEnd, FailureWithRedirectedOutputWritesTheReportAndEndsWith255) {
  TempDir dir;
  EXPECT_EQ(RunIn(dir.path(), TLVMNT_FAILURE_PROBE, "fail"), 255);
  const std::string expected =
      "PROBE ROW THREE" + std::string(60, '.') + "\r\n" + "PROBE ROW FOUR" + "PROBE\r\n" +
      "\r\nError 53 occurred in line 0 of module TLVMNT   at address 1A2B:0035\r\n";
  EXPECT_EQ(ReadFile(dir / "out"), expected);
}

}  // namespace
}  // namespace tlv
