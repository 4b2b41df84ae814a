// End-to-end runs of the built program on BBS trees in temporary directories,
// with standard output redirected (stream mode) and no standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/process.h"
#include "support/startup_screen.h"

namespace tlv {
namespace {

using test::Entry;
using test::Exists;
using test::ReadBytes;
using test::TempDir;
using test::UserRecord;
using test::WriteFile;
using namespace std::string_literals;

// The status stays -1 unless the run sets it.
struct Outcome {
  int status = -1;
  std::string output;
};

// Runs the program with exactly `environment`, in `directory`, standard
// input from the null device and standard output into a file.
Outcome RunProgramBinary(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment,
                         const std::string& directory) {
  // The captured output lives in its own temporary directory, apart from the BBS tree, so it does
  // not appear in that tree's listing.
  TempDir scratch;
  const std::string outputPath = scratch.At("stdout");
  Outcome outcome;
  outcome.status =
      process::RunToEnd(TLVMNT_BINARY, arguments, environment, directory, outputPath).status;
  outcome.output = ReadBytes(outputPath);
  return outcome;
}

// The messages of a short-style log, each checked for its stamp and tag.
std::vector<std::string> LogMessages(const std::string& log) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < log.size()) {
    // For a last line without CR LF, find gives npos: substr then takes the rest, and start jumps
    // to the end.
    const std::size_t end = log.find("\r\n", start);
    const std::string line = log.substr(start, end - start);
    start = end == std::string::npos ? log.size() : end + 2;
    // Characters 2 to 9 hold the stamp, with colons at 4 and 7, and the message starts at 21; a
    // shorter line is kept whole so the mismatch can be seen.
    EXPECT_GE(line.size(), 21u) << line;
    EXPECT_EQ(line.substr(0, 2), "+ ") << line;
    EXPECT_EQ(line[4], ':') << line;
    EXPECT_EQ(line[7], ':') << line;
    EXPECT_EQ(line.substr(10, 11), "  TlvMnt:  ") << line;
    messages.push_back(line.size() >= 21 ? line.substr(21) : line);
  }
  return messages;
}

// Full paths of every entry under root, taken recursively, so an empty set means the run created
// nothing.
std::set<std::string> Listing(const std::string& root) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    names.insert(entry.path().string());
  }
  return names;
}

// The only variable every run gets, so the program sees exactly this environment plus what each
// test adds.
const std::string kPath = "PATH=/usr/bin:/bin";

TEST(ProgramRun, WithoutConfigurationPrintsTheStopAndCreatesNothing) {
  // With and without the C: mapping, the stop is expected to end the run with status 0, print the
  // startup bytes followed by the stop, and leave the directory empty.
  for (bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "drive C: mapped" : "no drive mapping");
    TempDir dir;
    std::vector<std::string> environment{kPath};
    if (mapped) environment.push_back("TLVMNT_DRIVE_C=" + dir.path());
    const Outcome run = RunProgramBinary({}, environment, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, test::kStartupStream + test::kConfigNotFoundStop);
    EXPECT_TRUE(Listing(dir.path()).empty());
  }
}

struct ConfigurationCase {
  const char* what;
  std::vector<std::string> arguments;
  // The third case points TLV at another directory to show that the command tail takes precedence.
  std::string tlv;  // empty: not set
};

TEST(ProgramRun, PurgesASmallBbs) {
  const std::string data = "; verification data\r\n[VERIFIED]\r\n" +
                           Entry("555-555-1111", "JOHN SMITH") + Entry("555-555-1212", "MARY ROE");
  // Stream mode: every printed byte in order; positioning and colours print
  // nothing, and a text that does not fit the rest of an 80-column line
  // starts a new one.
  const std::string expected =
      test::kStartupStream + "\r\n" + std::string(76, ' ') +
      "\r\nScanning USER.BBS: " + std::string(36, ' ') + "ANN LEE\0"s + "\r\n" +
      std::string(36, ' ') + "JOHN SMITH\0"s + "\r\n" + std::string(36, ' ') + "\0"s + "\r\n" +
      std::string(45, ' ') + "Scanning TALVERIN.DAT: " + "\r\n" + std::string(50, ' ') +
      "JOHN SMITH" + "\r\n" + std::string(50, ' ') + "MARY ROE (purged)" + "\r\n";
  const std::vector<ConfigurationCase> cases = {
      {"TLV names the directory", {}, "C:\\BBS"},
      {"the command tail names the directory", {"c:\\bbs"}, ""},
      {"the command tail names the file and wins over TLV", {"C:\\BBS\\TALVERIN.CFG"}, "C:\\NONE"},
  };
  for (const ConfigurationCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir.At("BBS/TALVERIN.CFG"),
              "BBSLOGFILE C:\\BBS\\BBS.LOG\r\nLOGSTYLE FD\r\nTLVLOG C:\\BBS\r\n"
              "LASTUSER C:\\BBS\\LASTUS01.BBS\r\n");
    // MARY ROE is verified in TALVERIN.DAT but missing from USER.BBS, so she is the one entry to
    // be purged; the byte 0 in each name is expected back unchanged in the output.
    WriteFile(dir.At("BBS/USER.BBS"), UserRecord("ANN LEE\0"s) + UserRecord("JOHN SMITH\0"s));
    WriteFile(dir.At("BBS/TALVERIN.DAT"), data);
    // TLVMNT_DRIVE_C maps drive C: onto the temporary directory, so C:\BBS is its BBS
    // subdirectory.
    std::vector<std::string> environment{kPath, "TLVMNT_DRIVE_C=" + dir.path()};
    if (!c.tlv.empty()) environment.push_back("TLV=" + c.tlv);

    const Outcome run = RunProgramBinary(c.arguments, environment, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, expected);
    // The data file keeps its two header lines and the JOHN SMITH entry, the old contents become
    // TALVERIN.BAK, and no TALVERIN.TMP is left behind.
    EXPECT_EQ(ReadBytes(dir.At("BBS/TALVERIN.DAT")),
              "; verification data\r\n[VERIFIED]\r\n" + Entry("555-555-1111", "JOHN SMITH"));
    EXPECT_EQ(ReadBytes(dir.At("BBS/TALVERIN.BAK")), data);
    EXPECT_FALSE(Exists(dir.At("BBS/TALVERIN.TMP")));
    EXPECT_EQ(LogMessages(ReadBytes(dir.At("BBS/BBS.LOG"))),
              (std::vector<std::string>{"Processing Talverin Data File",
                                        "User: MARY ROE @ 555-555-1212  (Purged)",
                                        "BackingUp   TALVERIN.DAT  as  TALVERIN.BAK"}));
  }
}

// The example BBS shipped with the sources: four of its verified callers
// are no longer in USER.BBS.
TEST(ProgramRun, PurgesTheExampleBbsTwiceInARow) {
  TempDir dir;
  // The copied tree is changed in place, so the example in the sources stays as it is.
  std::filesystem::copy(std::string(TLVMNT_SOURCE_DIR) + "/example", dir.path(),
                        std::filesystem::copy_options::recursive);
  const std::string before = ReadBytes(dir.At("BBS/TALVERIN.DAT"));
  const std::string oldLog = ReadBytes(dir.At("BBS/BBS.LOG"));
  const std::vector<std::string> environment{kPath, "TLVMNT_DRIVE_C=" + dir.path(), "TLV=C:\\BBS"};

  Outcome run = RunProgramBinary({}, environment, dir.path());
  EXPECT_EQ(run.status, 0);
  const std::string after = ReadBytes(dir.At("BBS/TALVERIN.DAT"));
  EXPECT_EQ(ReadBytes(dir.At("BBS/TALVERIN.BAK")), before);
  for (const char* gone : {"Mary Roe", "Tom Becker", "Paula Sand", "Victor Hale"}) {
    EXPECT_NE(before.find(gone), std::string::npos) << gone;
    EXPECT_EQ(after.find(gone), std::string::npos) << gone;
  }
  // The test expects each of the four purged entries to take 63 bytes.
  EXPECT_EQ(after.size(), before.size() - 4 * 63);
  const std::string log = ReadBytes(dir.At("BBS/BBS.LOG"));
  // The run appends to the log: the old contents must remain as its prefix, and only the new
  // messages are checked.
  ASSERT_EQ(log.substr(0, oldLog.size()), oldLog);
  EXPECT_EQ(
      LogMessages(log.substr(oldLog.size())),
      (std::vector<std::string>{
          "Processing Talverin Data File", "User: Mary Roe @ 207-555-2929  (Purged)",
          "User: Tom Becker @ 603-555-4471  (Purged)", "User: Paula Sand @ 207-555-0388  (Purged)",
          "User: Victor Hale @ 207-555-6060  (Purged)",
          "BackingUp   TALVERIN.DAT  as  TALVERIN.BAK"}));

  // A second run finds nothing to purge; the data file stays as the first run left it, and
  // TALVERIN.BAK still holds the contents from before that run.
  run = RunProgramBinary({}, environment, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadBytes(dir.At("BBS/TALVERIN.DAT")), after);
  EXPECT_EQ(ReadBytes(dir.At("BBS/TALVERIN.BAK")), before);
  EXPECT_EQ(LogMessages(ReadBytes(dir.At("BBS/BBS.LOG")).substr(log.size())),
            (std::vector<std::string>{"Processing Talverin Data File",
                                      "TALVERIN.DAT Data File is Current"}));
}

}  // namespace
}  // namespace tlv
