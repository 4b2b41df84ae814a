// The scheduling examples in examples/: the systemd service and timer pass
// systemd-analyze verify without a word (where it is at hand), and every
// example runs the program quietly, strictly and with a limit; the Task
// Scheduler script is a batch file with CR LF that names C:\BBS and keeps a
// run record.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "support/files.h"

namespace tlv {
namespace {

const std::string kExamples = std::string(TLVMNT_SOURCE_DIR) + "/examples/";

std::string Example(const std::string& name) { return test::ReadBytes(kExamples + name); }

// Runs a shell command; its exit status and everything it printed.
std::pair<int, std::string> Capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) return {-1, output};
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(ExamplesTest, SystemdUnitsVerifyClean) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  // The units as installed, the program at the path of this build.
  const test::TempDir dir;
  std::string service = Example("tlvmnt.service");
  service = std::regex_replace(service, std::regex("/usr/bin/tlvmnt"), TLVMNT_BINARY);
  test::WriteFile(dir.At("tlvmnt.service"), service);
  test::WriteFile(dir.At("tlvmnt.timer"), Example("tlvmnt.timer"));
  const auto [status, output] = Capture("cd '" + dir.path() +
                                        "' && systemd-analyze verify --man=no "
                                        "tlvmnt.service tlvmnt.timer");
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");  // an unknown or misspelt key is only a warning
}

TEST(ExamplesTest, EveryExampleRunsQuietStrictAndLimited) {
  const std::string service = Example("tlvmnt.service");
  EXPECT_TRUE(std::regex_search(
      service, std::regex("\nExecStart=/usr/bin/tlvmnt -q --strict --max-drop 10%%\n")));
  EXPECT_TRUE(std::regex_search(service, std::regex("\nUser=[a-z]+\n")));
  EXPECT_NE(Example("tlvmnt.timer").find("\nOnCalendar="), std::string::npos);

  // cron: the record into a file, standard error left for the mail.
  const std::string cron = Example("tlvmnt.cron");
  EXPECT_TRUE(std::regex_search(cron, std::regex("\n[0-9]+ [0-9]+ \\* \\* \\* [a-z]+ .*"
                                                 "tlvmnt -q --strict --max-drop 10\\\\% "
                                                 ">>[^ ]+\n$")))
      << cron;
  EXPECT_EQ(cron.find("2>"), std::string::npos);

  // The batch file: CR LF only, C:\BBS, the record appended, "%%" for "%".
  const std::string cmd = Example("tlvmnt-nightly.cmd");
  EXPECT_EQ(std::regex_replace(cmd, std::regex("\r\n"), "").find_first_of("\r\n"),
            std::string::npos);
  EXPECT_NE(cmd.find("\r\ncd /d C:\\BBS\r\n"), std::string::npos);
  EXPECT_NE(cmd.find("\"C:\\BBS\\tlvmnt.exe\" -q --strict --max-drop 10%% C:\\BBS >> "
                     "C:\\BBS\\TLVMNT.REC 2>&1\r\n"),
            std::string::npos);
  EXPECT_NE(cmd.find("\r\nexit /b %ERRORLEVEL%\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tlv
