#include "app/log_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dos/file_access.h"
#include "runtime/failure.h"
#include "support/bbs_fixture.h"

namespace tlv {
namespace {

using test::BbsFixture;
using test::CallKind;
using test::FileLayerOnly;
using test::MakeReadOnly;
using test::ReadBytes;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

LocalTime At(int year, int month, int day, int hour, int minute, int second, int hundredths = 0) {
  return LocalTime{year, month, day, hour, minute, second, hundredths};
}

const Text kMessage = "Processing Talverin Data File";
const Text kSep(1, '\0');

TEST(LogWriterTest, TwoDigits) {
  EXPECT_EQ(FormatTwoDigits(0), "00");
  EXPECT_EQ(FormatTwoDigits(7), "07");
  EXPECT_EQ(FormatTwoDigits(23), "23");
  EXPECT_EQ(FormatTwoDigits(99), "99");
}

// Numbers out of the range 0 to 99 give the last two characters of the
// number written after "00".
TEST(LogWriterTest, TwoDigitsOutOfRange) {
  const int kMax = std::numeric_limits<int>::max();
  const int kMin = std::numeric_limits<int>::min();
  const std::vector<std::pair<int, Text>> cases = {
      {100, "00"}, {105, "05"}, {123, "23"},  {1994, "94"}, {-1, "-1"},   {-9, "-9"},
      {-10, "10"}, {-42, "42"}, {-100, "00"}, {-123, "23"}, {kMax, "47"}, {kMin, "48"}};
  for (const auto& [n, expected] : cases) EXPECT_EQ(FormatTwoDigits(n), expected) << n;
  for (int n = -1000; n <= 1000; ++n) {
    EXPECT_EQ(FormatTwoDigits(n), LastChars(Join("00", TrimLeft(DecimalText(n))), 2)) << n;
  }
}

TEST(LogWriterTest, StampHoldsTwoDigitYearAndEndsInByteZero) {
  BbsFixture bbs{FileLayerOnly()};
  bbs.host.SetNow(At(1994, 3, 7, 9, 5, 3));
  EXPECT_EQ(FormatStamp(bbs.run), "07 Mar 94  09:05:03" + kSep);
  EXPECT_EQ(bbs.host.clockReadings(), 2);

  // In 2000 to 2009 the stamp keeps its 20 characters, so the time part that
  // starts at the 12th character is complete.
  for (int year = 2000; year <= 2009; ++year) {
    bbs.host.SetNow(At(year, 12, 31, 23, 4, 5));
    const Text expected = "31 Dec 0" + std::to_string(year - 2000) + "  23:04:05" + kSep;
    EXPECT_EQ(FormatStamp(bbs.run), expected) << year;
  }
}

// One call on an absent log: the file is created and holds exactly one line.
TEST(LogWriterTest, LineStyles) {
  struct Case {
    LocalTime time;
    bool shortStyle;
    Text expected;
  };
  const std::vector<Case> cases = {
      {At(1994, 3, 7, 9, 5, 3), true, "+  9:05:03  TlvMnt:  " + kMessage},
      {At(1994, 3, 7, 9, 5, 3), false, "+ 07 Mar 09:05:03" + kSep + "TlvMnt  " + kMessage},
      // Midnight: only the first "0" becomes a blank.
      {At(1999, 1, 1, 0, 0, 0), true, "+  0:00:00  TlvMnt:  " + kMessage},
      {At(1999, 1, 1, 0, 0, 0), false, "+ 01 Jan 00:00:00" + kSep + "TlvMnt  " + kMessage},
      {At(1994, 3, 7, 10, 15, 0), true, "+ 10:15:00  TlvMnt:  " + kMessage},
      // The last half second of the day reads 24:00:00 on the day that is ending.
      {At(1999, 12, 31, 23, 59, 59, 50), true, "+ 24:00:00  TlvMnt:  " + kMessage},
      {At(1999, 12, 31, 23, 59, 59, 50), false, "+ 31 Dec 24:00:00" + kSep + "TlvMnt  " + kMessage},
      {At(2009, 12, 31, 8, 0, 9), false, "+ 31 Dec 08:00:09" + kSep + "TlvMnt  " + kMessage},
      {At(2000, 1, 1, 12, 34, 56), false, "+ 01 Jan 12:34:56" + kSep + "TlvMnt  " + kMessage},
  };
  for (const Case& c : cases) {
    BbsFixture bbs{FileLayerOnly()};
    TempDir& dir = bbs.dir;
    fs::create_directory(dir / "LOGS");
    bbs.host.SetNow(c.time);
    WriteLogLine(bbs.run, LogSettings{"C:\\LOGS\\BBS.LOG", c.shortStyle}, kMessage);
    EXPECT_EQ(ReadBytes(dir / "LOGS/BBS.LOG"), c.expected + "\r\n")
        << c.time.hour << ":" << c.time.minute << " style " << c.shortStyle;
    EXPECT_TRUE(bbs.terminal.output.empty());
  }
}

// The day and month come from the first stamp, the time from a second
// reading of the clock (time first, then date, each time).
TEST(LogWriterTest, StandardStyleReadsTheClockTwice) {
  BbsFixture bbs{FileLayerOnly()};
  TempDir& dir = bbs.dir;
  bbs.host.QueueClockReadings({At(1999, 12, 31, 23, 59, 58), At(1999, 12, 31, 23, 59, 58),
                               At(2000, 1, 1, 0, 0, 1), At(2000, 1, 1, 0, 0, 1)});
  WriteLogLine(bbs.run, LogSettings{"C:\\BBS.LOG", false}, "x");
  EXPECT_EQ(bbs.host.clockReadings(), 4);
  EXPECT_EQ(ReadBytes(dir / "BBS.LOG"), "+ 31 Dec 00:00:01" + kSep + "TlvMnt  x\r\n");
}

// The files the caller has open (the purge logs with two open) stay open and
// untouched; the log's own file number is given back.
TEST(LogWriterTest, AppendsOneLinePerCallKeepingWhatIsThere) {
  BbsFixture bbs{FileLayerOnly()};
  TempDir& dir = bbs.dir;
  WriteFile(dir / "BBS.LOG", "+ earlier line of the BBS\r\n");
  WriteFile(dir / "DATA.TXT", "data\r\n");
  bbs.host.SetNow(At(1994, 3, 7, 9, 5, 3));
  OpenFile(bbs.dos, "C:\\DATA.TXT", FreeFileNumber(bbs.dos), FileMode::Input);
  const LogSettings settings{"C:\\bbs.log", true};
  WriteLogLine(bbs.run, settings, "one");
  WriteLogLine(bbs.run, settings, "two");
  ASSERT_EQ(bbs.dos.files.open.size(), 1u);
  EXPECT_EQ(ReadLine(bbs.dos, 1), "data");
  CloseFile(bbs.dos, 1);
  EXPECT_EQ(
      ReadBytes(dir / "BBS.LOG"),
      "+ earlier line of the BBS\r\n+  9:05:03  TlvMnt:  one\r\n+  9:05:03  TlvMnt:  two\r\n");
  EXPECT_TRUE(bbs.host.OpenHandles().empty());
}

TEST(LogWriterTest, LineOverwritesEndOfFileMark) {
  BbsFixture bbs{FileLayerOnly()};
  TempDir& dir = bbs.dir;
  const std::string old = "+ earlier line\r\n\x1A";
  WriteFile(dir / "BBS.LOG", old);
  bbs.host.SetNow(At(1994, 3, 7, 9, 5, 3));
  WriteLogLine(bbs.run, LogSettings{"C:\\BBS.LOG", false}, kMessage);
  const Text line = "+ 07 Mar 09:05:03" + kSep + "TlvMnt  " + kMessage;
  const std::string after = ReadBytes(dir / "BBS.LOG");
  EXPECT_EQ(after.size(), old.size() + line.size() + 2 - 1);
  EXPECT_EQ(after, "+ earlier line\r\n" + line + "\r\n");
  EXPECT_EQ(after.find('\x1A'), std::string::npos);
}

// Every way the log cannot be written loses the line: nothing is thrown,
// nothing shown, nothing changed on disk, nothing left open.
TEST(LogWriterTest, UnwritableLogLosesTheLineSilently) {
  struct Case {
    const char* what;
    Text logPath;
  };
  const std::vector<Case> cases = {
      {"no BBSLOGFILE line", ""},
      {"missing directory", "C:\\NODIR\\BBS.LOG"},
      {"malformed path", "C:\\A,B\\BBS.LOG"},
      {"drive that does not exist", "Q:\\BBS.LOG"},
      {"read-only log", "C:\\RO.LOG"},
      {"directory in place of the log", "C:\\SUB"},
  };
  for (const Case& c : cases) {
    for (bool style : {false, true}) {
      BbsFixture bbs{FileLayerOnly()};
      TempDir& dir = bbs.dir;
      WriteFile(dir / "RO.LOG", "old\r\n");
      MakeReadOnly(dir / "RO.LOG");
      fs::create_directory(dir / "SUB");
      EXPECT_NO_THROW(WriteLogLine(bbs.run, LogSettings{c.logPath, style}, kMessage)) << c.what;
      EXPECT_TRUE(bbs.terminal.output.empty()) << c.what;
      EXPECT_TRUE(bbs.dos.files.open.empty()) << c.what;
      EXPECT_TRUE(bbs.host.OpenHandles().empty()) << c.what;
      EXPECT_EQ(ReadBytes(dir / "RO.LOG"), "old\r\n") << c.what;
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"RO.LOG", "SUB"})) << c.what;
      EXPECT_TRUE(fs::is_empty(dir / "SUB")) << c.what;
    }
  }
}

// A full disk: the short line fails when the close puts it on disk, the long
// one already in the write (it goes out directly); either way the close step
// still runs and nothing stays open.
TEST(LogWriterTest, FullDiskLosesTheLineAndClosesTheFile) {
  for (const std::size_t length : {std::size_t{10}, std::size_t{600}}) {
    BbsFixture bbs{FileLayerOnly()};
    TempDir& dir = bbs.dir;
    WriteFile(dir / "BBS.LOG", "old\r\n");
    bbs.host.FailEvery(CallKind::Write, ENOSPC);
    EXPECT_NO_THROW(WriteLogLine(bbs.run, LogSettings{"C:\\BBS.LOG", true}, Text(length, 'm')));
    EXPECT_TRUE(bbs.terminal.output.empty());
    EXPECT_TRUE(bbs.dos.files.open.empty()) << length;
    EXPECT_TRUE(bbs.host.OpenHandles().empty()) << length;
    EXPECT_EQ(ReadBytes(dir / "BBS.LOG"), "old\r\n");
  }
}

// Every file and directory under `root`, with the bytes of each file and
// whether it is read-only, in name order.
std::vector<std::string> TreeOf(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string line = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      line += "/";
    } else {
      const auto perms = fs::status(entry.path()).permissions();
      line += (perms & fs::perms::owner_write) == fs::perms::none ? " (read-only) " : " ";
      line += ReadBytes(entry.path().string());
    }
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The log is opened for every line; where its path leads is found once and
// remembered. Whatever happens to the log and its directories between lines
// is seen all the same: one run writing line after line leaves, after every
// line, the same files as a fresh run for each line, which looks the whole
// path up.
TEST(LogWriterTest, ChangesBetweenLinesAreSeenAsByAFreshLookup) {
  struct Step {
    const char* what;
    std::function<void(const fs::path&)> change;
  };
  const std::vector<Step> steps = {
      {"the log created", [](const fs::path&) {}},
      {"a line appended", [](const fs::path&) {}},
      {"the log deleted", [](const fs::path& d) { fs::remove(d / "logs" / "BBS.LOG"); }},
      {"the log made read-only",
       [](const fs::path& d) { MakeReadOnly((d / "logs" / "BBS.LOG").string()); }},
      {"the log writable again",
       [](const fs::path& d) {
         fs::permissions(d / "logs" / "BBS.LOG", fs::perms::owner_write, fs::perm_options::add);
       }},
      {"the log renamed in lower case",
       [](const fs::path& d) { fs::rename(d / "logs" / "BBS.LOG", d / "logs" / "bbs.log"); }},
      {"the directory moved away and another made",
       [](const fs::path& d) {
         fs::rename(d / "logs", d / "old");
         fs::create_directory(d / "Logs");
       }},
      {"the directory removed", [](const fs::path& d) { fs::remove_all(d / "Logs"); }},
      {"a directory with a log made again",
       [](const fs::path& d) {
         fs::create_directory(d / "LOGS");
         WriteFile((d / "LOGS" / "Bbs.Log").string(), "x\r\n");
       }},
      {"a file in the place of the directory",
       [](const fs::path& d) {
         fs::remove_all(d / "LOGS");
         WriteFile((d / "LOGS").string(), "not a directory");
       }},
      {"the directory back",
       [](const fs::path& d) {
         fs::remove(d / "LOGS");
         fs::create_directory(d / "logs");
       }},
      // Found under its own spelling, the log is opened straight away from
      // then on; what became of it is still seen.
      {"a line appended where it was found", [](const fs::path&) {}},
      {"the log replaced by another file",
       [](const fs::path& d) {
         WriteFile((d / "logs" / "new").string(), "y\r\n");
         fs::rename(d / "logs" / "new", d / "logs" / "BBS.LOG");
       }},
      {"the log made read-only where it was found",
       [](const fs::path& d) { MakeReadOnly((d / "logs" / "BBS.LOG").string()); }},
      {"the log writable once more",
       [](const fs::path& d) {
         fs::permissions(d / "logs" / "BBS.LOG", fs::perms::owner_write, fs::perm_options::add);
       }},
  };
  BbsFixture bbs{FileLayerOnly()};
  BbsFixture once{FileLayerOnly()};
  const TempDir& remembering = bbs.dir;
  const TempDir& fresh = once.dir;
  for (const TempDir* dir : {&remembering, &fresh}) fs::create_directory(*dir / "logs");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const LogSettings settings{"C:\\LOGS\\BBS.LOG", true};
    const Text message = "line " + std::to_string(i);
    step.change(remembering.path());
    step.change(fresh.path());
    EXPECT_NO_THROW(WriteLogLine(bbs.run, settings, message)) << step.what;
    once.Restart();  // a fresh run, which looks the whole path up
    WriteLogLine(once.run, settings, message);
    EXPECT_EQ(TreeOf(remembering.path()), TreeOf(fresh.path())) << step.what;
    EXPECT_TRUE(bbs.dos.files.open.empty()) << step.what;
    EXPECT_TRUE(bbs.host.OpenHandles().empty()) << step.what;
  }
  // Where the lines went.
  const Text line = "+  9:05:03  TlvMnt:  line ";
  EXPECT_EQ(ReadBytes(remembering / "old/bbs.log"),
            line + "2\r\n" + line + "4\r\n" + line + "5\r\n");
#ifndef _WIN32
  // (On Windows the two names are one.)
  EXPECT_FALSE(fs::exists(remembering / "old/BBS.LOG"));
#endif
  EXPECT_EQ(ReadBytes(remembering / "logs/BBS.LOG"), "y\r\n" + line + "12\r\n" + line + "14\r\n");
}

// A numbered failure abandons only its own step: the line still goes out,
// without the part that failed. An internal failure is not absorbed.
TEST(LogWriterTest, FailingStepIsAbandonedButInternalFailurePropagates) {
  BbsFixture bbs{FileLayerOnly()};
  TempDir& dir = bbs.dir;
  bbs.host.RaiseAtClock(kErrOutOfMemory);
  WriteLogLine(bbs.run, LogSettings{"C:\\BBS.LOG", true}, "a");
  WriteLogLine(bbs.run, LogSettings{"C:\\BBS.LOG", false}, "b");
  EXPECT_EQ(ReadBytes(dir / "BBS.LOG"), "+   TlvMnt:  a\r\n+ TlvMnt  b\r\n");

  bbs.host.RaiseAtClock(kErrInternal);
  try {
    WriteLogLine(bbs.run, LogSettings{"C:\\BBS.LOG", false}, "c");
    ADD_FAILURE() << "an internal failure was absorbed";
  } catch (const FatalErrorSignal& failure) {
    EXPECT_EQ(failure.number(), kErrInternal);
  }
  EXPECT_EQ(ReadBytes(dir / "BBS.LOG"), "+   TlvMnt:  a\r\n+ TlvMnt  b\r\n");
}

}  // namespace
}  // namespace tlv
