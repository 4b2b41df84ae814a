// The manual page docs/tlvmnt.1: it lints clean with the usual formatters and
// covers what an operator looks it up for.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/usage.h"

namespace tlv {
namespace {

const std::string kPage = std::string(TLVMNT_SOURCE_DIR) + "/docs/tlvmnt.1";

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; returns its exit status and everything it printed.
std::pair<int, std::string> Capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) return {-1, output};
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(ManualPageTest, LintsClean) {
  const struct {
    const char* tool;
    std::string command;
  } linters[] = {
      {"mandoc", "mandoc -T lint -W all '" + kPage + "'"},
      {"groff", "groff -man -ww -z '" + kPage + "'"},
  };
  int ran = 0;
  for (const auto& linter : linters) {
    if (!HaveTool(linter.tool)) continue;
    ++ran;
    const auto [status, output] = Capture(linter.command);
    EXPECT_EQ(status, 0) << linter.command;
    EXPECT_EQ(output, "") << linter.command;
  }
  if (ran == 0) GTEST_SKIP() << "neither mandoc nor groff is installed";
}

TEST(ManualPageTest, CoversWhatOperatorsLookUp) {
  std::ifstream in(kPage, std::ios::binary);
  ASSERT_TRUE(in) << kPage;
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string version = VersionText().substr(0, VersionText().find('\n'));
  const std::string required[] = {
      ".TH TLVMNT 1 ", "\"" + version + "\"", ".SH NAME\ntlvmnt \\- ", ".SH SYNOPSIS",
      ".SH DESCRIPTION", ".SH ENVIRONMENT", ".SH FILES", ".SH EXIT STATUS", ".SH EXAMPLES",
      // Environment.
      ".B TLV\n", ".BI TLVMNT_DRIVE_ L\n", ".B NO_COLOR\n",
      // Configuration keywords and files.
      ".BI BBSLOGFILE ", ".BI LOGSTYLE ", ".BI TLVLOG ", ".BI LASTUSER ", ".B USER.BBS\n",
      ".B TALVERIN.DAT\n", ".B TALVERIN.TMP\n", ".B TALVERIN.BAK\n",
      // Both log line styles, and the byte 0 of the standard one.
      "+  9:05:03  TlvMnt:  Processing Talverin Data File",
      "+ 07 Mar 09:05:03^@TlvMnt  Processing Talverin Data File",
      // The options.
      ".SH OPTIONS", ".BR \\-n \", \" \\-\\-dry\\-run\n", ".BI \\-\\-max\\-drop \" limit\"\n",
      ".BR \\-h \", \" \\-\\-help\n", ".BR \\-q \", \" \\-\\-quiet\n", ".B \\-\\-strict\n",
      "Purged: \\fIN\\fP of \\fIM\\fP entries; the old file is TALVERIN.BAK.",
      "Current: none of \\fIM\\fP entries purged; nothing was changed.",
      "Dry run: \\fIN\\fP of \\fIM\\fP entries would be purged",
      "Purge stopped: \\fIN\\fP of \\fIM\\fP entries would be purged, over the limit of",
      // Exit statuses, the failure report and the lines on standard error.
      ".B 0\n", ".B 2\n", ".B 3\n", ".B 4\n", ".B 255\n", "On standard error",
      "Error \\fINN\\fP occurred in line 0 of module TLVMNT   at address XXXX:XXXX",
      // Examples: a quiet cron line, the systemd examples and a drive mapping.
      "30 4 * * * bbs cd /srv/bbs/BBS && TLVMNT_DRIVE_C=/srv/bbs tlvmnt \\-q \\-\\-strict",
      "/usr/share/doc/tlvmnt/examples", "TLVMNT_DRIVE_C=/srv/bbs", "tlvmnt \\-q \\-\\-dry\\-run",
      ".B TERM\n"};
  for (const std::string& item : required) {
    EXPECT_NE(page.find(item), std::string::npos) << "missing: " << item;
  }
}

}  // namespace
}  // namespace tlv
