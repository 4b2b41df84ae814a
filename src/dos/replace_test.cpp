// The swap of the data file and its backup: what each kind of file system
// and link gets, the old file's owner and permissions carried over, and a
// data file changed since it was read.
#include "dos/replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/file_access.h"
#include "dos/file_hold.h"
#include "dos/lookup.h"
#include "support/bbs_fixture.h"
#include "support/platform.h"

namespace tlv {
namespace {

using test::CallKind;

using test::FaultInjectingHost;
using test::HostCall;
using test::RunInChild;

using test::BbsFixture;
using test::ErrorOf;
using test::FileLayerOnly;
using test::TempDir;
using namespace std::string_literals;

// The data file as a run that read it whole would know it.
FileIdentity IdentityOf(const std::string& hostPath) {
  FileInfo info;
  FileIdentity identity;
  if (RealHost().Stat(hostPath, &info) != 0) return identity;
  identity.device = info.device;
  identity.inode = info.inode;
  identity.size = info.size;
  return identity;
}

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w.dir.Write("TLV/talverin.dat", "old contents\r\n");
    w.dir.Write("TLV/TALVERIN.TMP", "new contents\r\n");
  }
  void Replace() {
    ReplaceKeepingBackup(w.dos, "C:\\TLV\\TALVERIN.DAT", "C:\\TLV\\TALVERIN.TMP",
                         "C:\\TLV\\TALVERIN.BAK", IdentityOf(w.dir.At("TLV/talverin.dat")));
  }
  void ExpectSwapped() {
#ifdef _WIN32
    // Windows' names are case-blind, and its renames need not keep the case.
    std::vector<std::string> names = w.dir.Names("TLV");
    for (std::string& name : names) name = UpperAscii(name);
    EXPECT_EQ(names, (std::vector<std::string>{"TALVERIN.BAK", "TALVERIN.DAT"}));
#else
    EXPECT_EQ(w.dir.Names("TLV"), (std::vector<std::string>{"TALVERIN.BAK", "talverin.dat"}));
#endif
    EXPECT_EQ(w.dir.Read("TLV/talverin.dat"), "new contents\r\n");
    EXPECT_EQ(w.dir.Read("TLV/TALVERIN.BAK"), "old contents\r\n");
  }
  BbsFixture w{FileLayerOnly()};
};

TEST_F(ReplaceTest, BackupHoldsTheOldDataTheNew) {
  Replace();
  ExpectSwapped();
  std::vector<CallKind> kinds;
  for (const HostCall& call : w.host.calls()) kinds.push_back(call.kind);
  // The new file is flushed before the swap, the directory after it.
  auto at = [&](CallKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) - kinds.begin();
  };
  EXPECT_LT(at(CallKind::Sync), at(CallKind::Link));
  EXPECT_LT(at(CallKind::Link), at(CallKind::Rename));
  EXPECT_LT(at(CallKind::Rename), at(CallKind::SyncDirectory));
}

TEST_F(ReplaceTest, WithoutHardLinksTwoRenames) {
  w.host.FailEvery(CallKind::Link, EPERM);
  Replace();
  ExpectSwapped();
}

TEST_F(ReplaceTest, ABackupInTheWayIs58) {
  for (const char* inTheWay : {"TLV/TALVERIN.BAK", "TLV/talverin.bak"}) {
    w.dir.MakeDir(inTheWay);
    EXPECT_EQ(ErrorOf([&] { Replace(); }), kErrFileExists);
    EXPECT_EQ(w.dir.Read("TLV/talverin.dat"), "old contents\r\n");
    EXPECT_EQ(w.dir.Read("TLV/TALVERIN.TMP"), "new contents\r\n");
    std::filesystem::remove(w.dir.At(inTheWay));
  }
  // A backup that appears after the test, as the link finds it.
  w.host.FailEvery(CallKind::Link, EEXIST);
  EXPECT_EQ(ErrorOf([&] { Replace(); }), kErrFileExists);
  EXPECT_EQ(w.dir.Read("TLV/talverin.dat"), "old contents\r\n");
}

TEST_F(ReplaceTest, MissingFilesAndHostFailures) {
  EXPECT_EQ(ErrorOf([&] {
              ReplaceKeepingBackup(w.dos, "C:\\TLV\\NONE.DAT", "C:\\TLV\\TALVERIN.TMP",
                                   "C:\\TLV\\TALVERIN.BAK", FileIdentity{});
            }),
            kErrFileNotFound);
  w.host.FailEvery(CallKind::Sync, EIO);
  EXPECT_EQ(ErrorOf([&] { Replace(); }), kErrDeviceIo);
  EXPECT_EQ(w.dir.Names("TLV"), (std::vector<std::string>{"TALVERIN.TMP", "talverin.dat"}));
  w.host.ClearFaults();
  w.host.FailEvery(CallKind::Link, ENOSPC);
  EXPECT_EQ(ErrorOf([&] { Replace(); }), kErrDiskFull);
  EXPECT_TRUE(w.host.OpenHandles().empty());
}

TEST_F(ReplaceTest, TheNewFileTakesTheOldOnesPermissionsBeforeItIsFlushed) {
  TLVMNT_POSIX_ONLY("permission bits");
  for (int permissions : {0640, 0604, 0444}) {
    BbsFixture world{FileLayerOnly()};
    world.dir.Write("TLV/talverin.dat", "old contents\r\n", std::filesystem::perms(permissions));
    world.dir.Write("TLV/TALVERIN.TMP", "new contents\r\n", std::filesystem::perms(0600));
    ReplaceKeepingBackup(world.dos, "C:\\TLV\\TALVERIN.DAT", "C:\\TLV\\TALVERIN.TMP",
                         "C:\\TLV\\TALVERIN.BAK", IdentityOf(world.dir.At("TLV/talverin.dat")));
    struct stat data {};
    struct stat backup {};
    ASSERT_EQ(::stat(world.dir.At("TLV/talverin.dat").c_str(), &data), 0);
    ASSERT_EQ(::stat(world.dir.At("TLV/TALVERIN.BAK").c_str(), &backup), 0);
    EXPECT_EQ(static_cast<int>(data.st_mode & 07777), permissions);
    EXPECT_EQ(static_cast<int>(backup.st_mode & 07777), permissions);
    EXPECT_EQ(world.dir.Read("TLV/talverin.dat"), "new contents\r\n");

    std::vector<CallKind> kinds;
    for (const HostCall& call : world.host.calls()) kinds.push_back(call.kind);
    auto at = [&](CallKind kind) {
      return std::find(kinds.begin(), kinds.end(), kind) - kinds.begin();
    };
    EXPECT_LT(at(CallKind::SetOwner), at(CallKind::SetPermissions));
    EXPECT_LT(at(CallKind::SetPermissions), at(CallKind::Sync));
  }
}

// Where open files cannot be replaced (Windows), the run's hold on the data
// file goes right before the swap, found by what the file is, however its
// name was spelt when it was taken; on other hosts it stays to the end.
TEST_F(ReplaceTest, TheHoldGoesBeforeTheSwapWhereOpenFilesCannotBeReplaced) {
  for (const bool replaces : {true, false}) {
    SCOPED_TRACE(replaces ? "open files replaced" : "open files not replaced");
    // (Windows itself cannot, whatever a host says.)
    if (replaces && !RealHost().Layout().replacesOpenFiles) continue;
    test::BbsFixture world{test::FileLayerOnly()};
    world.dir.Write("TLV/talverin.dat", "old contents\r\n");
    world.dir.Write("TLV/TALVERIN.TMP", "new contents\r\n");
    world.host.SetReplacesOpenFiles(replaces);
    HoldForUpdate(world.dos, "C:\\TLV\\TALVERIN.DAT");
    ASSERT_EQ(world.dos.files.held.size(), 1U);
    // The hold as a case-blind host may have spelt the name.
    world.dos.files.held[0].hostPath = world.dir.At("TLV/TALVERIN.DAT");
    const std::size_t callsBefore = world.host.calls().size();
    ReplaceKeepingBackup(world.dos, "C:\\TLV\\TALVERIN.DAT", "C:\\TLV\\TALVERIN.TMP",
                         "C:\\TLV\\TALVERIN.BAK", IdentityOf(world.dir.At("TLV/talverin.dat")));
    EXPECT_EQ(world.dos.files.held.size(), replaces ? 1U : 0U);
    // What the calls did: "Close TALVERIN.DAT", "Link ...".
    std::vector<std::string> calls;
    for (std::size_t i = callsBefore; i < world.host.calls().size(); ++i) {
      const HostCall& call = world.host.calls()[i];
      calls.push_back(std::string(NameOf(call.kind)).append(" ").append(UpperAscii(call.detail)));
    }
    const auto link = std::find_if(calls.begin(), calls.end(),
                                   [](const std::string& c) { return c.starts_with("Link "); });
    const auto release = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
      return c.starts_with("Close ") && c.ends_with("TALVERIN.DAT");
    });
    ASSERT_NE(link, calls.end());
    EXPECT_EQ(release < link, !replaces);
    EXPECT_EQ(release == calls.end(), replaces);
    EXPECT_EQ(world.dir.Read("TLV/talverin.dat"), "new contents\r\n");
    EXPECT_EQ(world.dir.Read("TLV/TALVERIN.BAK"), "old contents\r\n");
  }
}

TEST_F(ReplaceTest, ADataFileChangedSinceItWasReadIsNotReplaced) {
  const FileIdentity asRead = IdentityOf(w.dir.At("TLV/talverin.dat"));
  w.dir.Write("TLV/talverin.dat", "old contents\r\nand one more\r\n");
  EXPECT_EQ(ErrorOf([&] {
              ReplaceKeepingBackup(w.dos, "C:\\TLV\\TALVERIN.DAT", "C:\\TLV\\TALVERIN.TMP",
                                   "C:\\TLV\\TALVERIN.BAK", asRead);
            }),
            kErrPermissionDenied);
  EXPECT_EQ(w.dir.Names("TLV"), (std::vector<std::string>{"talverin.dat"}));
  EXPECT_EQ(w.dir.Read("TLV/talverin.dat"), "old contents\r\nand one more\r\n");
}

// TALVERIN.DAT as a symbolic link: the link stays, the file it names gets
// the new contents, the backup beside the link's name the old ones.
TEST(ReplaceLinkTest, TheLinkStaysAndItsFileIsReplaced) {
  TLVMNT_POSIX_ONLY("symbolic links");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, its text
    bool noHardLinks;
  };
  const std::vector<Case> cases = {
      {"relative", {{"TLV/TALVERIN.DAT", "../DATA/real.dat"}}, false},
      {"chain of two",
       {{"TLV/TALVERIN.DAT", "middle.lnk"}, {"TLV/middle.lnk", "../DATA/real.dat"}},
       false},
      {"no hard links", {{"TLV/TALVERIN.DAT", "../DATA/real.dat"}}, true},
  };
  for (const Case& c : cases) {
    BbsFixture w{FileLayerOnly()};
    w.dir.Write("DATA/real.dat", "old contents\r\n", std::filesystem::perms(0640));
    w.dir.MakeDir("TLV");
    for (const auto& [link, text] : c.links) {
      std::filesystem::create_symlink(text, w.dir.At(link));
    }
    if (c.noHardLinks) w.host.FailEvery(CallKind::Link, EPERM);
    PlaceBesideFinalFile(w.dos, "C:\\TLV\\TALVERIN.DAT", "C:\\TLV\\TALVERIN.TMP");
    w.dir.Write("DATA/TALVERIN.TMP", "new contents\r\n", std::filesystem::perms(0600));
    ReplaceKeepingBackup(w.dos, "C:\\TLV\\TALVERIN.DAT", "C:\\TLV\\TALVERIN.TMP",
                         "C:\\TLV\\TALVERIN.BAK", IdentityOf(w.dir.At("DATA/real.dat")));
    EXPECT_EQ(std::filesystem::read_symlink(w.dir.At(c.links[0].first)).string(), c.links[0].second)
        << c.name;
    EXPECT_EQ(w.dir.Read("DATA/real.dat"), "new contents\r\n") << c.name;
    EXPECT_EQ(w.dir.Names("DATA"), std::vector<std::string>{"real.dat"}) << c.name;
    EXPECT_FALSE(std::filesystem::is_symlink(w.dir.At("TLV/TALVERIN.BAK"))) << c.name;
    EXPECT_EQ(w.dir.Read("TLV/TALVERIN.BAK"), "old contents\r\n") << c.name;
    struct stat backup {};
    ASSERT_EQ(::stat(w.dir.At("TLV/TALVERIN.BAK").c_str(), &backup), 0);
    EXPECT_EQ(backup.st_mode & 07777, 0640u) << c.name;
    EXPECT_TRUE(w.host.OpenHandles().empty()) << c.name;
  }
}

// A backup that has to be copied is flushed before the swap, and a copy
// that fails leaves the data file as it was and no half backup.
TEST(ReplaceLinkTest, ACopiedBackupIsOnTheDiskBeforeTheSwap) {
  TLVMNT_POSIX_ONLY("symbolic links");
  // Several of the copy's pieces and part of one more.
  std::string old;
  while (old.size() < 3 * kWriteBufferSize)
    old += "old line " + std::to_string(old.size()) + "\r\n";
  auto prepare = [&old](BbsFixture& w) {
    w.dir.Write("DATA/real.dat", old);
    w.dir.MakeDir("TLV");
    std::filesystem::create_symlink("../DATA/real.dat", w.dir.At("TLV/TALVERIN.DAT"));
    PlaceBesideFinalFile(w.dos, "C:\\TLV\\TALVERIN.DAT", "C:\\TLV\\TALVERIN.TMP");
    w.dir.Write("DATA/TALVERIN.TMP", "new contents\r\n");
    // As a target on another file system answers.
    w.host.FailEvery(CallKind::Link, EXDEV);
  };
  auto replace = [](BbsFixture& w) {
    ReplaceKeepingBackup(w.dos, "C:\\TLV\\TALVERIN.DAT", "C:\\TLV\\TALVERIN.TMP",
                         "C:\\TLV\\TALVERIN.BAK", IdentityOf(w.dir.At("DATA/real.dat")));
  };
  {
    BbsFixture w{FileLayerOnly()};
    prepare(w);
    replace(w);
    EXPECT_EQ(w.dir.Read("TLV/TALVERIN.BAK"), old);
    EXPECT_EQ(w.dir.Read("DATA/real.dat"), "new contents\r\n");
    std::vector<std::string> kinds;
    for (const HostCall& call : w.host.calls())
      kinds.push_back(std::string(NameOf(call.kind)).append(" ").append(call.detail));
    auto at = [&](const std::string& prefix) {
      return std::find_if(kinds.begin(), kinds.end(),
                          [&](const std::string& k) {
                            return k.rfind(prefix, 0) == 0 &&
                                   k.find("TALVERIN.BAK") != std::string::npos;
                          }) -
             kinds.begin();
    };
    EXPECT_LT(at("Sync"), at("Rename"));
  }
  for (const CallKind failing : {CallKind::Write, CallKind::Sync, CallKind::SetPermissions}) {
    BbsFixture w{FileLayerOnly()};
    prepare(w);
    w.host.FailEvery(failing, EIO, "TALVERIN.BAK");
    EXPECT_EQ(ErrorOf([&] { replace(w); }), kErrDeviceIo) << failing;
    EXPECT_EQ(w.dir.Read("DATA/real.dat"), old) << failing;
    EXPECT_FALSE(w.dir.Exists("TLV/TALVERIN.BAK")) << failing;
    EXPECT_TRUE(w.host.OpenHandles().empty()) << failing;
  }
}

// Stops the process before every host call of the swap in turn: the data
// file is never missing, and it always holds the old or the new contents.
TEST(ReplaceCrashTest, ACrashAtAnyStepLeavesADataFile) {
  TLVMNT_POSIX_ONLY("fork");
  auto prepare = [](BbsFixture& world) {
    world.dir.Write("TLV/talverin.dat", "old contents\r\n");
    world.dir.Write("TLV/TALVERIN.TMP", "new contents\r\n");
  };
  auto replace = [](BbsFixture& world) {
    ReplaceKeepingBackup(world.dos, "C:\\TLV\\TALVERIN.DAT", "C:\\TLV\\TALVERIN.TMP",
                         "C:\\TLV\\TALVERIN.BAK", IdentityOf(world.dir.At("TLV/talverin.dat")));
  };
  BbsFixture counting{FileLayerOnly()};
  prepare(counting);
  const int first = counting.host.callCount() + 1;  // after the drives were prepared
  replace(counting);
  const int calls = counting.host.callCount();
  ASSERT_GT(calls - first, 5);
  for (int k = first; k <= calls + 1; ++k) {
    BbsFixture run{FileLayerOnly()};
    prepare(run);
    run.host.ExitAt(k, 42);
    EXPECT_EQ(RunInChild([&] { replace(run); }), k <= calls ? 42 : 0) << k;
    const std::string data = run.dir.Read("TLV/talverin.dat");
    EXPECT_TRUE(data == "old contents\r\n" || data == "new contents\r\n")
        << "stopped before call " << counting.host.DescribeCall(k);
    if (data == "new contents\r\n") {
      EXPECT_EQ(run.dir.Read("TLV/TALVERIN.BAK"), "old contents\r\n");
    }
  }
}

}  // namespace
}  // namespace tlv
