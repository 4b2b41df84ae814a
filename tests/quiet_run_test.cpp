// The quiet run record (-q) and --strict, through the built program: the
// exact lines and outcome texts on the example BBS and on generated trees,
// text a mail or a terminal shows as it is (valid UTF-8, no control byte),
// a dry run that lists exactly what the real run then drops, and exit 4 for
// each not-found stop under --strict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/bbs_builder.h"
#include "support/files.h"
#include "support/process.h"

namespace tlv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::Entry;
using test::ReadBytes;
using test::TempDir;
using test::UserRecord;
using test::WriteFile;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The program on the tree whose drive C: is `root`, the configuration in
// C:\BBS; standard output into a file (stream mode).
Outcome RunQuiet(const fs::path& root, const std::vector<std::string>& arguments) {
  const TempDir capture;
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TLV=C:\\BBS",
                                                "TLVMNT_DRIVE_C=" + root.string()};
  Outcome outcome;
  outcome.status = process::RunToEnd(TLVMNT_BINARY, arguments, environment, root.string(),
                                     capture.At("out"), capture.At("err"))
                       .status;
  outcome.out = ReadBytes(capture.At("out"));
  outcome.err = ReadBytes(capture.At("err"));
  return outcome;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every file of the tree; the log with its time stamps masked.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = ReadBytes(entry.path().string());
    if (entry.path().filename() == "BBS.LOG") {
      bytes = std::regex_replace(bytes, std::regex("[0-9]{1,2}:[0-9]{2}:[0-9]{2}"), "<time>");
    }
    files[fs::relative(entry.path(), root).generic_string()] = bytes;
  }
  return files;
}

// Every file but the log as it was.
void ExpectSameButTheLog(const std::map<std::string, std::string>& before,
                         std::map<std::string, std::string> after) {
  after.erase("BBS/BBS.LOG");
  std::map<std::string, std::string> expected = before;
  expected.erase("BBS/BBS.LOG");
  EXPECT_EQ(after, expected);
}

// Text that a terminal or a mail shows as it is: valid UTF-8 and no control
// character but the line end.
::testing::AssertionResult IsPlainUtf8Text(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t c = b;
    if (b < 0x80) {
      if ((b < 0x20 && b != '\n') || b == 0x7F) {
        return ::testing::AssertionFailure() << "control byte " << int{b} << " at " << i;
      }
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else {
      return ::testing::AssertionFailure() << "no UTF-8 start byte " << int{b} << " at " << i;
    }
    if (i + extra >= text.size()) {
      return ::testing::AssertionFailure() << "UTF-8 cut short at " << i;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return ::testing::AssertionFailure() << "bad UTF-8 at " << i;
      c = (c << 6) | (next & 0x3F);
    }
    if ((extra == 1 && c < 0x80) || (extra == 2 && c < 0x800) || (c >= 0x80 && c < 0xA0)) {
      return ::testing::AssertionFailure() << "overlong or C1 character at " << i;
    }
    i += extra + 1;
  }
  return ::testing::AssertionSuccess();
}

// A copy of the example BBS in a temporary directory.
struct ExampleBbs {
  TempDir dir;
  ExampleBbs() {
    fs::copy(fs::path(TLVMNT_SOURCE_DIR) / "example", dir.path(), fs::copy_options::recursive);
  }
  fs::path root() const { return fs::path(dir.path()); }
};

TEST(QuietRun, ExampleBbsGivesItsDroppedEntriesAndOneOutcomeLine) {
  const std::string dropped =
      "Mary Roe @ 207-555-2929\n"
      "Tom Becker @ 603-555-4471\n"
      "Paula Sand @ 207-555-0388\n"
      "Victor Hale @ 207-555-6060\n";
  const ExampleBbs quiet;
  const ExampleBbs plain;

  const Outcome preview = RunQuiet(quiet.root(), {"-q", "-n"});
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(preview.out,
            dropped + "Dry run: 4 of 16 entries would be purged; nothing was changed.\n");
  EXPECT_EQ(preview.err, "");

  const Outcome purge = RunQuiet(quiet.root(), {"--quiet"});
  EXPECT_EQ(purge.status, 0);
  EXPECT_EQ(purge.out, dropped + "Purged: 4 of 16 entries; the old file is TALVERIN.BAK.\n");
  EXPECT_EQ(purge.err, "");

  const Outcome again = RunQuiet(quiet.root(), {"-q"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "Current: none of 12 entries purged; nothing was changed.\n");

  // -q changes nothing in the files or the log: the same two runs without it
  // leave the same bytes.
  EXPECT_EQ(RunQuiet(plain.root(), {}).status, 0);
  EXPECT_EQ(RunQuiet(plain.root(), {}).status, 0);
  EXPECT_EQ(Files(quiet.root()), Files(plain.root()));
}

TEST(QuietRun, OverTheLimitTheStopIsTheOutcomeLine) {
  const ExampleBbs bbs;
  const auto before = Files(bbs.root());
  const Outcome stopped = RunQuiet(bbs.root(), {"-q", "--max-drop", "3"});
  EXPECT_EQ(stopped.status, 3);
  EXPECT_EQ(stopped.out, "Purge stopped: 4 of 16 entries would be purged, over the limit of 3\n");
  EXPECT_NE(stopped.err.find("stopped: 4 of 16"), std::string::npos) << stopped.err;
  ExpectSameButTheLog(before, Files(bbs.root()));
}

// A generated tree: names of every length, names inside others, PC letters
// above 127. The preview lists exactly what the real run drops, in order, and
// each of those is a "(Purged)" log line of that run.
TEST(QuietRun, DryRunListsExactlyWhatTheRealRunDrops) {
  const TempDir dir;
  test::TreeOptions options;
  options.out = dir.path();
  options.users = 3000;
  options.entries = 4000;
  options.stale = 0.05;
  options.seed = 7;
  const test::TreeSummary tree = test::WriteTree(options);
  const std::string logBefore = ReadBytes(dir.At("BBS/BBS.LOG"));

  const Outcome preview = RunQuiet(dir.path(), {"-qn"});
  ASSERT_EQ(preview.status, 0) << preview.err;
  const Outcome purge = RunQuiet(dir.path(), {"-q", "--strict"});
  ASSERT_EQ(purge.status, 0) << purge.err;
  EXPECT_TRUE(IsPlainUtf8Text(preview.out));
  EXPECT_TRUE(IsPlainUtf8Text(purge.out));

  std::vector<std::string> listed = Lines(preview.out);
  std::vector<std::string> dropped = Lines(purge.out);
  ASSERT_FALSE(listed.empty());
  ASSERT_FALSE(dropped.empty());
  const std::string previewOutcome = listed.back();
  const std::string purgeOutcome = dropped.back();
  listed.pop_back();
  dropped.pop_back();
  EXPECT_EQ(listed, dropped);
  EXPECT_GT(dropped.size(), 0u);
  EXPECT_LE(dropped.size(), tree.staleEntries);
  const std::string counted =
      std::to_string(dropped.size()) + " of " + std::to_string(tree.entries) + " entries";
  EXPECT_EQ(previewOutcome, "Dry run: " + counted + " would be purged; nothing was changed.");
  EXPECT_EQ(purgeOutcome, "Purged: " + counted + "; the old file is TALVERIN.BAK.");

  // The log lines of the real run name the same entries, in the same order
  // (as bytes of the code page where the record shows glyphs: compared by
  // their ASCII-only entries, and by count).
  const std::string log = ReadBytes(dir.At("BBS/BBS.LOG")).substr(logBefore.size());
  std::vector<std::string> logged;
  const std::regex purged("User: (.*) @ (\\S*) +\\(Purged\\)\r?");
  for (const std::string& line : Lines(log)) {
    std::smatch m;
    if (std::regex_search(line, m, purged)) logged.push_back(m[1].str() + " @ " + m[2].str());
  }
  ASSERT_EQ(logged.size(), dropped.size());
  for (std::size_t i = 0; i < logged.size(); ++i) {
    const bool ascii = std::all_of(logged[i].begin(), logged[i].end(),
                                   [](char c) { return c >= 0x20 && c < 0x7F; });
    if (ascii) {
      EXPECT_EQ(dropped[i], logged[i]) << "entry " << i;
    }
  }

  const Outcome again = RunQuiet(dir.path(), {"-q"});
  EXPECT_EQ(again.out, "Current: none of " + std::to_string(tree.entries - dropped.size()) +
                           " entries purged; nothing was changed.\n");
}

// Bytes of a name that a terminal would take as control codes (ESC, BEL, a
// byte 0, CR) are shown as their PC glyphs, byte 0 as a blank; byte 225 as ß.
TEST(QuietRun, NameBytesAreShownAsGlyphs) {
  const TempDir dir;
  WriteFile(dir.At("BBS/TALVERIN.CFG"),
            "BBSLOGFILE C:\\BBS\\BBS.LOG\r\nTLVLOG C:\\BBS\r\nLASTUSER C:\\BBS\\LASTUS01.BBS\r\n");
  WriteFile(dir.At("BBS/USER.BBS"), UserRecord("JOHN SMITH\0"s));
  WriteFile(dir.At("BBS/TALVERIN.DAT"), "[VERIFIED]\r\n" + Entry("555-555-1111", "JOHN SMITH") +
                                            Entry("555-555-2000",
                                                  "EVIL\x1b[2J\x07"
                                                  "BELL") +
                                            Entry("555-555-3000",
                                                  "GRO\xE1"
                                                  "E\x7F"
                                                  "X"));
  const Outcome run = RunQuiet(dir.path(), {"-q"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "EVIL\u2190[2J\u2022BELL @ 555-555-2000\n"
            "GRO\u00DFE\u2302X @ 555-555-3000\n"
            "Purged: 2 of 3 entries; the old file is TALVERIN.BAK.\n");
  EXPECT_TRUE(IsPlainUtf8Text(run.out));
}

// Each not-found stop: exit 0 as ever, 4 with --strict; the file on standard
// error either way, nothing on standard output under -q, no file changed.
TEST(QuietRun, StrictMakesEachNotFoundStopExit4) {
  const struct {
    const char* what;
    const char* missing;  // the file taken away
    const char* told;     // on standard error
  } stops[] = {
      {"configuration", "BBS/TALVERIN.CFG", "TALVERIN.CFG not found"},
      {"user file", "BBS/USER.BBS", "USER.BBS not found"},
      {"data file", "BBS/TALVERIN.DAT", "TALVERIN.DAT not found"},
  };
  for (const auto& stop : stops) {
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(std::string(stop.what) + (strict ? ", --strict" : ""));
      const ExampleBbs bbs;
      fs::remove(bbs.root() / stop.missing);
      std::vector<std::string> arguments = {"-q"};
      if (strict) arguments.push_back("--strict");
      const auto before = Files(bbs.root());
      const Outcome run = RunQuiet(bbs.root(), arguments);
      EXPECT_EQ(run.status, strict ? 4 : 0);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(stop.told), std::string::npos) << run.err;
      ExpectSameButTheLog(before, Files(bbs.root()));
    }
  }
  // Without -q the stop's screen text is the plain run's, and the status the same.
  const ExampleBbs bbs;
  fs::remove(bbs.root() / "BBS/USER.BBS");
  const Outcome shown = RunQuiet(bbs.root(), {"--strict"});
  EXPECT_EQ(shown.status, 4);
  EXPECT_NE(shown.out.find(" *  USER.BBS FILE NOT FOUND  * "), std::string::npos);
}

}  // namespace
}  // namespace tlv
