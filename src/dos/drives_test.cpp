/*
 * Checks how PrepareDrives turns the environment and the working directory into drives. It does
 * this through DrivesFor, on a FaultInjectingHost over the real host, and through LetteredHost for
 * a system with drive letters of its own. The cases cover the unmapped host root, TLVMNT_DRIVE_
 * mappings with the deepest-ancestor choice of the current drive, and the system's own drives.
 * They also cover the reasons a missing drive gives on standard error when FindFirstName fails.
 * HostDirectoryOf is checked last.
 */
#include "dos/drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/file_activity.h"
#include "dos/lookup.h"
#include "dos/paths.h"
#include "runtime/failure.h"
#include "support/file_world.h"
#include "support/forwarding_host.h"

namespace tlv {
namespace {

using test::TempDir;

// The drives that a given environment and working directory give.
Drives DrivesFor(const std::vector<std::string>& environment, const std::string& workingDirectory) {
  test::FaultInjectingHost host(RealHost());
  host.SetEnvironment(environment);
  host.SetWorkingDirectory(workingDirectory);
  DosContext dos;
  dos.host = &host;
  PrepareDrives(dos);
  return dos.drives;
}

TEST(DrivesTest, WithoutVariablesCIsTheHostRoot) {
  if (RealHost().Layout().systemDrives != 0) GTEST_SKIP() << "the system has drives of its own";
  // Neither variable counts: the first has no letter and the second a lower-case one, so no
  // mapping exists and C: is the host root.
  Drives d = DrivesFor({"HOME=/root", "TLVMNT_DRIVE_=x", "TLVMNT_DRIVE_c=/tmp"}, "/srv/bbs/Node1");
  EXPECT_EQ(d.currentDrive, 2);
  EXPECT_EQ(d.hostRoot[2], "/");
  EXPECT_EQ(d.currentDirectory[2], "srv\\bbs\\Node1");
  for (int i = 0; i < 26; ++i) {
    if (i != 2) {
      EXPECT_TRUE(d.hostRoot[static_cast<std::size_t>(i)].empty()) << i;
    }
  }
  // A working directory at the host root puts C: at its root, with an empty current directory.
  EXPECT_EQ(DrivesFor({}, "/").currentDirectory[2], "");
}

// A drive that does not exist says why on standard error: no variable maps
// it, its variable is empty (which maps nothing, never the host root), or
// the directory it names is missing or no directory.
TEST(DrivesTest, AnEmptyOrWrongVariableIsAMissingDriveThatSaysWhy) {
  TempDir t;
  t.Write("file", "not a directory");
  struct Case {
    std::string variable;
    std::string told;
  };
  for (const Case& c : std::vector<Case>{
           {"TLVMNT_DRIVE_C=", "(TLVMNT_DRIVE_C is empty, which maps nothing)"},
           {"TLVMNT_DRIVE_C=" + t.At("missing"),
            "(TLVMNT_DRIVE_C names " + t.At("missing") + ", which is not there)"},
           {"TLVMNT_DRIVE_C=" + t.At("file"),
            "(TLVMNT_DRIVE_C names " + t.At("file") + ", which is not a directory)"},
           {"TLVMNT_DRIVE_D=" + t.path(), "(no TLVMNT_DRIVE_C variable maps it)"},
       }) {
    test::FaultInjectingHost host(RealHost());
    host.SetEnvironment({c.variable});
    host.SetWorkingDirectory(t.path());
    DosContext dos;
    dos.host = &host;
    PrepareDrives(dos);
    // Only for the empty variable is C: checked to have no root: an empty value maps nothing, not
    // even the host root.
    EXPECT_TRUE(dos.drives.hostRoot[2].empty() || c.variable != "TLVMNT_DRIVE_C=") << c.variable;
    ErrorNumber number = 0;
    try {
      FindFirstName(dos, "C:\\BBS\\TALVERIN.CFG");
    } catch (const FatalErrorSignal& signal) {
      number = signal.number();
    }
    // Every case fails the same way, with error 68, and only the reason in parentheses differs. In
    // the last case D: is mapped, so C: is not the host root and has no variable of its own.
    EXPECT_EQ(number, kErrDeviceUnavailable) << c.variable;
    EXPECT_EQ(FailureLine(dos, number, dos.activity.failure),
              "tlvmnt: error 68 looking for C:\\BBS\\TALVERIN.CFG: drive does not exist " + c.told)
        << c.variable;
  }
}

TEST(DrivesTest, TheDeepestMappedDirectoryHoldingTheWorkingDirectory) {
  TempDir t;
  t.MakeDir("BBS/Node1/deeper");
  t.MakeDir("elsewhere");
  // (Windows makes symbolic links for the privileged only: there a plain
  // directory stands in for it, which is no drive's ancestor.)
  std::error_code noLinks;
  // The error_code overload does not throw; without links the symbolic-link case is skipped below.
  std::filesystem::create_directory_symlink(t.At("BBS"), t.At("link"), noLinks);
  const bool haveLinks = !noLinks;
  struct Case {
    std::string name;
    std::vector<std::string> environment;
    std::string working;
    int drive;
    std::string currentDirectory;
  };
  // In "the deeper one wins" the walk up from BBS/Node1/deeper meets BBS, which is D:'s directory,
  // before the temporary root, which is C:'s, so D: is current with Node1\deeper. In "outside
  // every drive" neither E: nor F: holds elsewhere, so E: (4), the lowest letter, is current.
  const std::vector<Case> cases = {
      {"one drive", {"TLVMNT_DRIVE_C=" + t.path()}, "BBS/Node1", 2, "BBS\\Node1"},
      {"the deeper one wins",
       {"TLVMNT_DRIVE_C=" + t.path(), "TLVMNT_DRIVE_D=" + t.At("BBS")},
       "BBS/Node1/deeper",
       3,
       "Node1\\deeper"},
      {"at the root of a drive",
       {"TLVMNT_DRIVE_C=" + t.path(), "TLVMNT_DRIVE_D=" + t.At("BBS") + "/"},
       "BBS",
       3,
       ""},
      {"outside every drive: the lowest letter",
       {"TLVMNT_DRIVE_F=" + t.At("BBS"), "TLVMNT_DRIVE_E=" + t.At("BBS/Node1")},
       "elsewhere",
       4,
       ""},
      {"through a symbolic link", {"TLVMNT_DRIVE_G=" + t.At("link")}, "BBS/Node1", 6, "Node1"},
      {"relative to the working directory", {"TLVMNT_DRIVE_H=.."}, "BBS/Node1/deeper", 7, "deeper"},
      {"empty values map nothing",
       {"TLVMNT_DRIVE_A=", "TLVMNT_DRIVE_B=" + t.path()},
       "BBS",
       1,
       "BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!haveLinks && c.name == "through a symbolic link") continue;
    Drives d = DrivesFor(c.environment, t.At(c.working));
    EXPECT_EQ(d.currentDrive, c.drive);
    EXPECT_EQ(d.currentDirectory[static_cast<std::size_t>(c.drive)], c.currentDirectory);
    for (int i = 0; i < 26; ++i) {
      if (i != c.drive) {
        // When drives are mapped, only the current drive gets a current directory.
        EXPECT_EQ(d.currentDirectory[static_cast<std::size_t>(i)], "") << i;
      }
    }
  }
  // Trailing slashes are dropped from a mapped directory, and an empty A: leaves A: without a
  // root.
  Drives d = DrivesFor({"TLVMNT_DRIVE_A=", "TLVMNT_DRIVE_D=" + t.At("BBS") + "//"}, "/");
  EXPECT_TRUE(d.hostRoot[0].empty());
  EXPECT_TRUE(d.hostRoot[2].empty());  // C: exists only when mapped
  EXPECT_EQ(d.hostRoot[3], t.At("BBS"));
}

// A host whose paths begin with the system's own drive letters.
class LetteredHost : public test::ForwardingHost {
 public:
  // Bit d set means drive 'A' + d exists on the system; it is handed out as the layout's
  // systemDrives.
  std::uint32_t letters = 0;
  std::string working;
  std::vector<std::string> environment;

  HostLayout Layout() override { return HostLayout{"NUL", "CON", letters, false}; }
  int WorkingDirectory(std::string* path) override {
    *path = working;
    return 0;
  }
  std::vector<std::string> Environment() override { return environment; }
};

Drives DrivesOf(LetteredHost& host) {
  DosContext dos;
  dos.host = &host;
  PrepareDrives(dos);
  return dos.drives;
}

TEST(DrivesTest, TheSystemsOwnDrivesAndTheirCurrentDirectories) {
  LetteredHost host;
  host.letters = 1U << 2 | 1U << 3 | 1U << 25;  // C: D: Z:
  host.working = "D:/BBS/Node1";
  // X: is missing from the letters, so its entry sets no root. =ExitCode= has no colon at its
  // third byte and is skipped.
  host.environment = {"=C:=C:\\Users\\sysop", "=D:=D:\\BBS\\Node1", "=X:=X:\\GONE",
                      "=ExitCode=00000000"};
  Drives d = DrivesOf(host);
  // The working directory on D: makes D: current, with its directory taken from that path.
  EXPECT_EQ(d.currentDrive, 3);
  EXPECT_EQ(d.hostRoot[2], "C:/");
  EXPECT_EQ(d.hostRoot[3], "D:/");
  EXPECT_EQ(d.hostRoot[25], "Z:/");
  EXPECT_TRUE(d.hostRoot[0].empty());
  EXPECT_TRUE(d.hostRoot[23].empty());  // X: is gone, whatever the environment says
  EXPECT_EQ(d.currentDirectory[2], "Users\\sysop");
  EXPECT_EQ(d.currentDirectory[3], "BBS\\Node1");
  EXPECT_EQ(d.currentDirectory[25], "");

  host.working = "C:/";
  host.environment.clear();
  d = DrivesOf(host);
  EXPECT_EQ(d.currentDrive, 2);
  EXPECT_EQ(d.currentDirectory[2], "");

  // A working directory on no drive letter (a network share): the lowest
  // drive at its root.
  host.working = "//server/bbs";
  // The path has no drive letter, so the lowest drive with a root, C:, is current.
  d = DrivesOf(host);
  EXPECT_EQ(d.currentDrive, 2);

  // A mapping still decides alone; the system's separators are taken.
  host.working = "C:/";
  // With a mapping the system's drives are not used, so C: has no root. The backslashes of the
  // value become slashes, and the trailing one goes.
  host.environment = {"TLVMNT_DRIVE_E=C:\\BBS\\"};
  d = DrivesOf(host);
  EXPECT_EQ(d.hostRoot[4], "C:/BBS");
  EXPECT_TRUE(d.hostRoot[2].empty());
  EXPECT_EQ(d.currentDrive, 4);
}

TEST(DrivesTest, TheDirectoryOfAHostPathKeepsItsRoot) {
  // A file at a root keeps the root with its slash, and a bare name gives ".".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/BBS", "/"},          {"/srv/bbs/USER.BBS", "/srv/bbs"}, {"USER.BBS", "."},
      {"C:/USER.BBS", "C:/"}, {"C:/BBS/USER.BBS", "C:/BBS"},     {"d:/x", "d:/"},
  };
  for (const auto& [path, directory] : cases) EXPECT_EQ(HostDirectoryOf(path), directory) << path;
}

}  // namespace
}  // namespace tlv
