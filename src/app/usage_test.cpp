#include "app/usage.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "tlvmnt_version.h"

namespace tlv {
namespace {

TEST(UsageTest, HelpFitsEightyColumnsOfPlainAscii) {
  const std::string help = UsageText();
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), '\n');
  std::istringstream lines(help);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    EXPECT_LE(line.size(), 80u) << "line " << number << ": " << line;
    for (const char c : line) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7F)
          << "line " << number << " holds byte " << static_cast<int>(static_cast<unsigned char>(c));
    }
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing blank in line " << number;
  }
}

TEST(UsageTest, HelpNamesEverythingAnOperatorMeets) {
  const std::string help = UsageText();
  const char* const required[] = {
      // The command line.
      "Usage: tlvmnt", "DIRECTORY", "TALVERIN.CFG", ".CFG", "--help", "--version", "-h,",
      "-n, --dry-run", "--max-drop LIMIT", "10%", "\"--\" ends them", "Standard error",
      // The environment.
      "TLV ", "TLVMNT_DRIVE_<L>", "NO_COLOR",
      // The files.
      "BBSLOGFILE", "LOGSTYLE", "TLVLOG", "LASTUSER", "USER.BBS", "TALVERIN.DAT", "TALVERIN.TMP",
      "TALVERIN.BAK", "BBS log",
      // The exit statuses and the three stops.
      "Exit status", "  0 ", "  2 ", "  3 ", "  255 ", " *  TALVERIN.CFG NOT FOUND  * ",
      " *  USER.BBS FILE NOT FOUND  * ", " *  TALVERIN.DAT FILE NOT FOUND  * ",
      "\"Error NN occurred in line 0 of\n"};
  for (const char* item : required) {
    EXPECT_NE(help.find(item), std::string::npos) << "missing: " << item;
  }
}

// The project's version (CMakeLists.txt), as "tlvmnt 2.00" and a line end.
TEST(UsageTest, VersionIsPlainAscii) {
  EXPECT_EQ(VersionText(), std::string("tlvmnt ") + kReleaseVersion + "\n");
  EXPECT_TRUE(std::regex_match(VersionText(), std::regex("tlvmnt [0-9]+\\.[0-9][0-9]\n")))
      << VersionText();
}

}  // namespace
}  // namespace tlv
