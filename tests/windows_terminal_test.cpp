// The Windows console terminal, cross-built with mingw-w64 and run under
// wine (tests/windows/terminal_check.cpp drives it): redirected output
// arrives byte for byte, and on a console (wine's, on a pseudo-terminal made
// by script(1)) a run turns on the sequences and UTF-8 and puts everything
// back, the prompt waits for a key, and the interrupt keys are swallowed
// during the run only. Skipped where the cross compiler, wine or script is
// missing, and in the builds for another processor (TLVMNT_WINDOWS_TERMINAL_CHECK
// and TLVMNT_WINE are then empty).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "support/files.h"

namespace tlv {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

const std::string kCheck = TLVMNT_WINDOWS_TERMINAL_CHECK;
const std::string kWine = TLVMNT_WINE;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

constexpr const char* kNoTools =
    "no mingw-w64 cross compiler, wine or script, or a build for another processor";

bool HaveTools() {
  return !kCheck.empty() && !kWine.empty() && std::system("command -v script >/dev/null 2>&1") == 0;
}

// Runs the check in `dir` on a pseudo-terminal, so that wine gives it a
// console; `keys` is a shell command whose output is typed at it. Returns
// what the terminal showed (also left in dir/screen). Rarely, wine on a
// pseudo-terminal shows nothing of the check until the time limit; a run
// whose screen lacks `shown`, the first text the check writes, is tried once
// more, and the test's output says so.
std::string RunOnConsole(const fs::path& dir, const std::string& arguments, const std::string& keys,
                         const std::string& shown) {
  const std::string inner =
      "\"" + kWine + "\" \"" + kCheck + "\" " + arguments + "; echo \"[status $?]\"";
  const std::string command = "cd '" + dir.string() + "' && (" + keys +
                              ") | WINEDEBUG=-all timeout 40 script -qec '" + inner +
                              "' /dev/null >screen 2>&1";
  std::string screen;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    [[maybe_unused]] const int status = std::system(command.c_str());
    screen = ReadFile(dir / "screen");
    if (screen.find(shown) != std::string::npos) break;
    std::printf("terminal_check %s showed nothing on attempt %d: %s\n", arguments.c_str(), attempt,
                screen.c_str());
  }
  return screen;
}

int CheckStatus(const std::string& screen) {
  std::smatch match;
  if (!std::regex_search(screen, match, std::regex(R"(\[status (\d+)\])"))) return -1;
  return std::stoi(match[1]);
}

TEST(WindowsTerminal, RedirectedOutputArrivesByteForByte) {
  if (!HaveTools()) GTEST_SKIP() << kNoTools;
  TempDir dir;
  // Line ends of both kinds, every byte value, and more than a buffer's worth
  // of bytes in uneven writes, some larger than the buffer.
  std::string bytes = "first\nsecond\r\nthird\r";
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  std::mt19937 random(7);
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(random() & 0xFF);
  std::ofstream(dir.At("in"), std::ios::binary) << bytes;

  const std::string command = "cd '" + dir.path() + "' && WINEDEBUG=-all '" + kWine + "' '" +
                              kCheck + "' stream in >out 2>err </dev/null";
  EXPECT_EQ(Status(std::system(command.c_str())), 0) << ReadFile(dir.At("err"));
  EXPECT_TRUE(ReadFile(dir.At("out")) == bytes) << "the bytes on standard output differ";
  // Wine's own notes (the first run on a machine sets up its configuration
  // and says so) are no output of the program.
  std::istringstream err(ReadFile(dir.At("err")));
  std::string programErr;
  for (std::string line; std::getline(err, line);) {
    if (line.rfind("wine: ", 0) != 0) programErr += line + "\n";
  }
  EXPECT_EQ(programErr, "stderr line\n");
}

TEST(WindowsTerminal, ConsoleGetsSequencesAndUtf8DuringTheRunAndItsSettingsBack) {
  if (!HaveTools()) GTEST_SKIP() << kNoTools;
  TempDir dir;
  const std::string screen = RunOnConsole(dir.path(), "console", "true", " run ");
  EXPECT_EQ(CheckStatus(screen), 0) << screen;
  // The UTF-8 text reached the terminal as the characters it encodes.
  EXPECT_NE(screen.find("\xe2\x95\x94\xe2\x95\x90 run \xe2\x96\x91"), std::string::npos) << screen;
}

TEST(WindowsTerminal, PromptWaitsForOneKey) {
  if (!HaveTools()) GTEST_SKIP() << kNoTools;
  TempDir dir;
  // The key comes a second after the prompt is up; the input stays open for
  // five more, so a key that is not taken shows as a long wait. (Ctrl+C as
  // the key cannot be typed here: the pseudo-terminal makes it a signal.)
  const std::string screen =
      RunOnConsole(dir.path(), "key",
                   "for i in $(seq 300); do grep -q waiting screen 2>/dev/null && break; "
                   "sleep 0.1; done; sleep 1; printf x; sleep 5",
                   "waiting");
  EXPECT_EQ(CheckStatus(screen), 0) << screen;
  std::smatch waited;
  ASSERT_TRUE(std::regex_search(screen, waited, std::regex(R"(waited (\d+) ms)"))) << screen;
  EXPECT_GE(std::stoi(waited[1]), 500) << "the prompt did not wait for the key";
  EXPECT_LT(std::stoi(waited[1]), 4000) << "the key did not end the wait";
}

TEST(WindowsTerminal, InterruptsAreSwallowedDuringTheRunAndEndTheProcessAfterIt) {
  if (!HaveTools()) GTEST_SKIP() << kNoTools;
  TempDir dir;
  const std::string screen = RunOnConsole(dir.path(), "interrupt", "true", "survived");
  EXPECT_NE(screen.find("survived"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("not ended"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tlv
