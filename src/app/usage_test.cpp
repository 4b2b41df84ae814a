#include "app/usage.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "tlvmnt_version.h"

namespace tlv {
namespace {

// Both systems' texts: the Windows one is the same text with CR LF.
TEST(UsageTest, HelpFitsEightyColumnsOfPlainAscii) {
  for (const HelpHost host : {HelpHost::Posix, HelpHost::Windows}) {
    const bool windows = host == HelpHost::Windows;
    SCOPED_TRACE(windows ? "Windows" : "POSIX");
    const std::string help = UsageText(host);
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.back(), '\n');
    std::istringstream lines(help);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      if (windows) {
        ASSERT_FALSE(line.empty()) << "line " << number << " ends with LF alone";
        EXPECT_EQ(line.back(), '\r') << "line " << number;
        line.pop_back();
      }
      EXPECT_LE(line.size(), 80u) << "line " << number << ": " << line;
      for (const char c : line) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "line " << number << " holds byte "
                                           << static_cast<int>(static_cast<unsigned char>(c));
      }
      EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing blank in line " << number;
    }
  }
}

// The Windows text describes drive letters as the system keeps them, no
// host root "/" and no TERM; the POSIX one the host root.
TEST(UsageTest, EachSystemGetsItsOwnDrives) {
  const std::string posix = UsageText(HelpHost::Posix);
  const std::string windows = UsageText(HelpHost::Windows);
  EXPECT_NE(posix.find("C: is the host root /"), std::string::npos);
  EXPECT_NE(posix.find("TERM "), std::string::npos);
  EXPECT_EQ(windows.find("host root"), std::string::npos);
  EXPECT_EQ(windows.find("TERM "), std::string::npos);
  EXPECT_NE(windows.find("letters and current directories are the system's own"),
            std::string::npos);
#if defined(_WIN32)
  EXPECT_EQ(UsageText(), windows);
#else
  EXPECT_EQ(UsageText(), posix);
#endif
}

TEST(UsageTest, HelpNamesEverythingAnOperatorMeets) {
  std::string help = UsageText();
  std::erase(help, '\r');  // the Windows line ends
  const char* const required[] = {
      // The command line.
      "Usage: tlvmnt", "DIRECTORY", "TALVERIN.CFG", ".CFG", "--help", "--version", "-h,",
      "-n, --dry-run", "-q, --quiet", "--strict", "--max-drop LIMIT", "10%", "\"--\" ends them",
      "Standard error",
      // The environment.
      "TLV ", "TLVMNT_DRIVE_<L>", "NO_COLOR",
      // The files.
      "BBSLOGFILE", "LOGSTYLE", "TLVLOG", "LASTUSER", "USER.BBS", "TALVERIN.DAT", "TALVERIN.TMP",
      "TALVERIN.BAK", "BBS log",
      // The exit statuses and the three stops.
      "Exit status", "  0 ", "  2 ", "  3 ", "  4 ", "  255 ", " *  TALVERIN.CFG NOT FOUND  * ",
      " *  USER.BBS FILE NOT FOUND  * ", " *  TALVERIN.DAT FILE NOT FOUND  * ",
      "\"Error NN occurred in line 0 of\n"};
  for (const char* item : required) {
    EXPECT_NE(help.find(item), std::string::npos) << "missing: " << item;
  }
}

// The project's version (CMakeLists.txt) as "tlvmnt 2.00" on the first
// line, then the copyright line and the licence's name.
TEST(UsageTest, VersionNamesCopyrightAndLicence) {
  const std::string version = VersionText();
  EXPECT_EQ(version.substr(0, version.find('\n') + 1),
            std::string("tlvmnt ") + kReleaseVersion + "\n");
  EXPECT_TRUE(std::regex_match(
      version, std::regex("tlvmnt [0-9]+\\.[0-9][0-9]\nCopyright \\(c\\) [0-9]{4} [^\n]+\n"
                          "License: MIT [^\n]*\n")))
      << version;
}

}  // namespace
}  // namespace tlv
