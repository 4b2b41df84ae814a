// The operator's setup survives a purge: owner, group and permissions of the
// data file, a data file that is a symbolic link, one run at a time, entries
// that another program adds during the run, log lines that other programs
// append meanwhile, and a run started by root that cannot be steered by the
// BBS's users.
//
// The tests that change owners or take on another user's rights need root;
// as another user they are skipped.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/real_host.h"
#include "support/fault_host.h"
#include "support/fault_runs.h"
#include "support/process.h"

namespace tlv {
namespace {

using test::CallKind;

using test::FaultInjectingHost;
using test::HostCall;
using test::RunInChild;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The owner of the BBS files in the root tests: any numbers will do.
constexpr uid_t kBbsUser = 4242;
constexpr gid_t kBbsGroup = 4343;

bool IsRoot() { return ::geteuid() == 0; }

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Gives everything under `root` (and `root` itself) to `uid`:`gid`,
// symbolic links included.
void ChownTree(const std::string& root, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
  }
}

std::string Output(const std::string& path) { return test::ReadFile(path).value_or(""); }

// Makes a run on `bbs` stay root: the configuration and the directories the
// run opens files in belong to root and only root may write to them; the
// files in them stay the BBS user's.
void GiveDirectoriesToRoot(const test::BbsFixture& bbs) {
  const std::string bbsDirectory = fs::path(bbs.Config()).parent_path().string();
  const std::string doorDirectory = fs::path(bbs.Data()).parent_path().string();
  ASSERT_EQ(::lchown(bbs.Config().c_str(), 0, 0), 0);
  for (const std::string& directory : {bbsDirectory, doorDirectory}) {
    ASSERT_EQ(::lchown(directory.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
  }
}

// The built program on `bbs`, to its end.
process::Ended RunProgram(const test::BbsFixture& bbs, const std::string& stdoutPath) {
  const pid_t pid = process::Spawn(TLVMNT_BINARY, {}, bbs.Environment(), stdoutPath);
  return process::Wait(pid, milliseconds(120000));
}

// What an uninterrupted run makes of `contents`.
std::string PurgedData(const test::Contents& contents) {
  test::BbsFixture bbs(contents);
  test::FaultInjectingHost host(RealHost());
  bbs.Prepare(host);
  const test::RunResult result = test::RunInProcess(host);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  return Output(bbs.Data());
}

// ---- Owner, group and permissions ------------------------------------------

// As root, on a tree that belongs to the BBS's user: the new data file has
// the old one's owner, group and permissions, and so has the backup (the old
// file itself). Whether the run takes on the BBS user's rights (the
// configuration is theirs) or stays root (configuration and its directory
// belong to root), the outcome is the same.
TEST(OperatorSetup, RootKeepsOwnerGroupAndPermissions) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  struct Case {
    mode_t permissions;
    bool rootConfiguration;
  };
  for (const Case& c : {Case{0660, false}, Case{0640, false}, Case{0660, true}, Case{0640, true}}) {
    const std::string what =
        "mode " + std::to_string(c.permissions) +
        (c.rootConfiguration ? ", root's configuration" : ", BBS's configuration");
    test::BbsFixture bbs(test::StandardContents());
    ChownTree(bbs.root(), kBbsUser, kBbsGroup);
    ASSERT_EQ(::chmod(bbs.Data().c_str(), c.permissions), 0);
    if (c.rootConfiguration) GiveDirectoriesToRoot(bbs);
    test::TempDir out;
    const process::Ended ended = RunProgram(bbs, out / "stdout");
    ASSERT_EQ(ended.status, 0) << what << "\n" << Output(out / "stdout");
    ASSERT_NE(Output(bbs.Data()), bbs.contents().data) << what << ": nothing purged";
    for (const std::string& path : {bbs.Data(), bbs.Backup()}) {
      const struct stat st = StatOf(path);
      EXPECT_EQ(st.st_uid, kBbsUser) << what << ": " << path;
      EXPECT_EQ(st.st_gid, kBbsGroup) << what << ": " << path;
      EXPECT_EQ(st.st_mode & 07777, c.permissions) << what << ": " << path;
    }
    EXPECT_EQ(Output(bbs.Backup()), bbs.contents().data) << what;
  }
}

// The value of an extended attribute; "<none>" when the file has none of
// that name.
std::string Attribute(const std::string& path, const std::string& name) {
  std::string value(4096, '\0');
  const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
  if (size < 0) return "<none>";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

// As root, on a tree that belongs to the BBS's user: a data file with an
// access control list (read for nobody) and extended attributes keeps them
// in the new file, and the backup (the old file) has them too. A run with
// the BBS user's rights leaves out the security attribute, which only root
// may set; a run that stays root carries it too.
TEST(OperatorSetup, RootKeepsAccessControlListAndAttributes) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  if (std::system("command -v setfacl >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs setfacl";
  for (const bool rootConfiguration : {false, true}) {
    SCOPED_TRACE(rootConfiguration ? "root's configuration" : "BBS's configuration");
    test::BbsFixture bbs(test::StandardContents());
    ChownTree(bbs.root(), kBbsUser, kBbsGroup);
    ASSERT_EQ(::chmod(bbs.Data().c_str(), 0600), 0);
    const std::string command = "setfacl -m u:nobody:r-- '" + bbs.Data() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string tag = "bbs node 1";
    ASSERT_EQ(::lsetxattr(bbs.Data().c_str(), "user.bbs", tag.data(), tag.size(), 0), 0);
    ASSERT_EQ(::lsetxattr(bbs.Data().c_str(), "security.tlvmnt", "1", 1, 0), 0);
    const std::string acl = Attribute(bbs.Data(), "system.posix_acl_access");
    ASSERT_NE(acl, "<none>");
    const mode_t mode = StatOf(bbs.Data()).st_mode & 07777;
    if (rootConfiguration) GiveDirectoriesToRoot(bbs);
    test::TempDir out;
    const process::Ended ended = RunProgram(bbs, out / "stdout");
    ASSERT_EQ(ended.status, 0) << Output(out / "stdout");
    ASSERT_NE(Output(bbs.Data()), bbs.contents().data) << "nothing purged";
    for (const std::string& path : {bbs.Data(), bbs.Backup()}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(Attribute(path, "system.posix_acl_access"), acl);
      EXPECT_EQ(Attribute(path, "user.bbs"), tag);
      EXPECT_EQ(StatOf(path).st_mode & 07777, mode);
    }
    EXPECT_EQ(Attribute(bbs.Data(), "security.tlvmnt"), rootConfiguration ? "1" : "<none>");
  }
}

// An attribute that cannot be carried over stops the run before the swap,
// with its name on standard error: nothing is swapped. A security
// attribute the host does not let the run set is left out, and a file
// system without attributes has none to carry.
TEST(OperatorSetup, AnAttributeThatCannotBeCarriedStopsTheRun) {
  struct Case {
    const char* what;
    CallKind kind;
    int error;
    int reported;  // 0: the run goes on
  };
  const Case cases[] = {
      {"user attribute refused", CallKind::SetAttribute, EPERM, 75},
      {"no room for the attribute", CallKind::SetAttribute, ENOSPC, 61},
      {"attribute unreadable", CallKind::GetAttribute, EIO, 57},
      {"file system without attributes", CallKind::ListAttributes, EOPNOTSUPP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::BbsFixture bbs(test::StandardContents());
    const std::string tag = "bbs node 1";
    ASSERT_EQ(::lsetxattr(bbs.Data().c_str(), "user.bbs", tag.data(), tag.size(), 0), 0);
    test::FaultInjectingHost host(RealHost());
    bbs.Prepare(host);
    host.FailEvery(c.kind, c.error);
    const test::RunResult result = test::RunInProcess(host);
    if (c.reported != 0) {
      EXPECT_EQ(result.exitStatus, 255);
      EXPECT_EQ(result.reportedError(), c.reported);
      EXPECT_NE(result.errors.find("the attribute user.bbs of C:\\DOOR\\TALVERIN.DAT"),
                std::string::npos)
          << result.errors;
      EXPECT_EQ(Output(bbs.Data()), bbs.contents().data);
      EXPECT_NE(Output(bbs.Backup()), bbs.contents().data);
    } else {
      EXPECT_EQ(result.exitStatus, 0) << result.errors;
      EXPECT_NE(Output(bbs.Data()), bbs.contents().data);
      EXPECT_EQ(Attribute(bbs.Data(), "user.bbs"), "<none>");
    }
  }
  // Refused for a security attribute only: left out, the rest carried, the
  // access control list before the permission bits are widened (the group
  // bits alone would give the group what the list denies it).
  test::BbsFixture bbs(test::StandardContents());
  ASSERT_EQ(::lsetxattr(bbs.Data().c_str(), "user.bbs", "1", 1, 0), 0);
  const std::string command = "setfacl -m u:nobody:r--,g::--- '" + bbs.Data() + "'";
  if (::lsetxattr(bbs.Data().c_str(), "security.tlvmnt", "1", 1, 0) == 0 &&
      std::system(command.c_str()) == 0) {
    const std::string acl = Attribute(bbs.Data(), "system.posix_acl_access");
    test::FaultInjectingHost host(RealHost());
    bbs.Prepare(host);
    host.FailEvery(CallKind::SetAttribute, EPERM, "security.");
    std::string aclBeforePermissions;
    host.BeforeFirst(CallKind::SetPermissions, "TALVERIN.TMP", [&] {
      aclBeforePermissions = Attribute(bbs.Work(), "system.posix_acl_access");
    });
    const test::RunResult result = test::RunInProcess(host);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(Attribute(bbs.Data(), "user.bbs"), "1");
    EXPECT_EQ(Attribute(bbs.Data(), "security.tlvmnt"), "<none>");
    EXPECT_EQ(Attribute(bbs.Data(), "system.posix_acl_access"), acl);
    EXPECT_EQ(aclBeforePermissions, acl);
  }
}

// A user who is not root, on their own files: the permissions are kept
// whatever the umask, and so is a group of theirs; and the work file is
// readable by its owner alone until it has them.
TEST(OperatorSetup, AnotherUserKeepsPermissionsWhateverTheUmask) {
  for (const mode_t mask : {mode_t{002}, mode_t{022}, mode_t{077}}) {
    test::BbsFixture bbs(test::StandardContents());
    const gid_t otherGroup = IsRoot() ? kBbsGroup + 1 : ::getegid();
    if (IsRoot()) {
      ChownTree(bbs.root(), kBbsUser, kBbsGroup);
      ASSERT_EQ(::lchown(bbs.Data().c_str(), kBbsUser, otherGroup), 0);
    }
    ASSERT_EQ(::chmod(bbs.Data().c_str(), 0640), 0);
    const int status = test::RunInChild([&] {
      if (IsRoot()) {
        const gid_t groups[] = {kBbsGroup, otherGroup};
        if (::setgroups(2, groups) != 0 || ::setgid(kBbsGroup) != 0 || ::setuid(kBbsUser) != 0) {
          _exit(120);
        }
      }
      ::umask(mask);
      test::FaultInjectingHost host(RealHost());
      bbs.Prepare(host);
      host.BeforeFirst(CallKind::SetOwner, "TALVERIN.TMP", [&] {
        struct stat st {};
        if (::stat(bbs.Work().c_str(), &st) != 0 || (st.st_mode & 07777) != 0600) _exit(121);
      });
      const test::RunResult result = test::RunInProcess(host);
      _exit(result.exitStatus);
    });
    ASSERT_EQ(status, 0) << "umask " << mask;
    const struct stat data = StatOf(bbs.Data());
    EXPECT_EQ(data.st_mode & 07777, 0640u) << "umask " << mask;
    EXPECT_EQ(data.st_gid, otherGroup) << "umask " << mask;
    EXPECT_EQ(Output(bbs.Backup()), bbs.contents().data);
  }
}

// ---- Symbolic links ---------------------------------------------------------

TEST(OperatorSetup, ASymbolicLinkStaysALink) {
  test::Contents contents = test::StandardContents();
  contents.oldWork.clear();
  const std::string purged = PurgedData(contents);
  test::TempDir elsewhere;  // another directory, on another file system where there is one

  struct Case {
    const char* name;
    bool absolute;
    bool chain;
    bool otherFileSystem;
  };
  for (const Case& c :
       {Case{"relative", false, false, false}, Case{"absolute", true, false, false},
        Case{"chain of two", false, true, false}, Case{"target elsewhere", true, false, true}}) {
    test::BbsFixture bbs(contents);
    const std::string door = fs::path(bbs.Data()).parent_path();
    const std::string targetDirectory =
        c.otherFileSystem ? elsewhere / c.name : bbs.root() + "/DATA";
    fs::create_directories(targetDirectory);
    const std::string target = targetDirectory + "/real.dat";
    fs::copy_file(bbs.Data(), target);
    fs::remove(bbs.Data());
    const std::string linkText = c.absolute ? target : "../DATA/real.dat";
    if (c.chain) {
      fs::create_symlink(linkText, door + "/middle.lnk");
      fs::create_symlink("middle.lnk", door + "/TALVERIN.DAT");
    } else {
      fs::create_symlink(linkText, door + "/TALVERIN.DAT");
    }

    test::FaultInjectingHost host(RealHost());
    bbs.Prepare(host);
    const test::RunResult result = test::RunInProcess(host);
    ASSERT_EQ(result.exitStatus, 0) << c.name << "\n" << result.output;
    EXPECT_TRUE(fs::is_symlink(door + "/TALVERIN.DAT")) << c.name;
    EXPECT_EQ(fs::read_symlink(door + "/TALVERIN.DAT").string(), c.chain ? "middle.lnk" : linkText)
        << c.name;
    EXPECT_EQ(Output(target), purged) << c.name;
    EXPECT_FALSE(fs::is_symlink(door + "/TALVERIN.BAK")) << c.name;
    EXPECT_EQ(Output(door + "/TALVERIN.BAK"), contents.data) << c.name;
    EXPECT_FALSE(test::Exists(door + "/TALVERIN.TMP")) << c.name;
    EXPECT_EQ(test::ListNames(targetDirectory), std::vector<std::string>{"real.dat"}) << c.name;
  }
}

TEST(OperatorSetup, ALinkToNothingIsAMissingDataFile) {
  test::BbsFixture bbs(test::StandardContents());
  const std::string door = fs::path(bbs.Data()).parent_path();
  fs::remove(bbs.Data());
  fs::create_symlink("../DATA/gone.dat", door + "/TALVERIN.DAT");
  test::FaultInjectingHost host(RealHost());
  bbs.Prepare(host);
  const test::RunResult result = test::RunInProcess(host);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find(" *  TALVERIN.DAT FILE NOT FOUND  * "), std::string::npos)
      << result.output;
  EXPECT_EQ(fs::read_symlink(door + "/TALVERIN.DAT").string(), "../DATA/gone.dat");
  EXPECT_EQ(Output(bbs.Backup()), bbs.contents().oldBackup);
}

// ---- One run at a time ------------------------------------------------------

// Two runs of the built program on the same tree, the second started with
// the first or at a moment of it: one ends 0, the other 0 or with error 70
// and nothing changed; a reader sees only the whole old or the whole new
// file at every moment.
TEST(OperatorSetup, TwoRunsAtOnceNeverOverlap) {
  const test::Contents contents = test::LargeContents(5000, 100000);
  const std::string purged = PurgedData(contents);
  double seconds = 0;
  {
    test::BbsFixture alone(contents);
    test::TempDir out;
    const process::Ended ended = RunProgram(alone, out / "stdout");
    ASSERT_EQ(ended.status, 0);
    seconds = ended.seconds;
  }

  for (const double fraction : {0.0, 0.0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.2}) {
    const auto offset = milliseconds(static_cast<long>(fraction * seconds * 1000));
    const std::string what = "second run after " + std::to_string(offset.count()) + " ms";
    test::BbsFixture bbs(contents);
    test::TempDir out;

    std::atomic<bool> done{false};
    std::atomic<int> partial{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
      while (!done) {
        const auto data = test::ReadFile(bbs.Data());
        if (!data || (*data != contents.data && *data != purged)) ++partial;
        ++reads;
      }
    });
    const pid_t first = process::Spawn(TLVMNT_BINARY, {}, bbs.Environment(), out / "first");
    std::this_thread::sleep_for(offset);
    const pid_t second = process::Spawn(TLVMNT_BINARY, {}, bbs.Environment(), out / "second");
    const process::Ended a = process::Wait(first, milliseconds(120000));
    const process::Ended b = process::Wait(second, milliseconds(120000));
    done = true;
    reader.join();

    auto refused = [&](const process::Ended& ended, const std::string& output) {
      return ended.status == 255 &&
             Output(output).find("Error 70 occurred in line 0") != std::string::npos;
    };
    const bool aOk = a.status == 0;
    const bool bOk = b.status == 0;
    EXPECT_TRUE((aOk && (bOk || refused(b, out / "second"))) || (bOk && refused(a, out / "first")))
        << what << ": statuses " << a.status << " and " << b.status << "\n"
        << Output(out / "first") << "\n"
        << Output(out / "second");
    EXPECT_EQ(partial, 0) << what << ": a reader saw a partial TALVERIN.DAT (" << reads
                          << " reads)";
    EXPECT_EQ(Output(bbs.Data()), purged) << what;
    EXPECT_EQ(Output(bbs.Backup()), contents.data) << what;
    EXPECT_FALSE(test::Exists(bbs.Work())) << what;
  }
}

// A run that finds the data file held by another run stops before it has
// changed anything: the old work file and the old backup are still there.
TEST(OperatorSetup, ARunThatFindsTheDataFileHeldChangesNothing) {
  test::BbsFixture bbs(test::StandardContents());
  const std::map<std::string, std::string> before = bbs.Snapshot();
  const int held = ::open(bbs.Data().c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  FaultInjectingHost host(RealHost());
  bbs.Prepare(host);
  const test::RunResult result = test::RunInProcess(host);
  ::close(held);
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.reportedError(), 70) << result.output;
  EXPECT_NE(result.errors.find("tlvmnt: error 70 holding C:\\DOOR\\TALVERIN.DAT ("),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("In use by another program"), std::string::npos) << result.errors;
  // It found out before it opened the user file.
  for (const test::HostCall& call : host.calls()) {
    if (call.kind != CallKind::Open) continue;
    EXPECT_EQ(call.detail.find("USER.BBS"), std::string::npos) << call.detail;
  }
  std::map<std::string, std::string> after = bbs.Snapshot();
  after.erase("BBS/BBS.LOG");
  std::map<std::string, std::string> expected = before;
  expected.erase("BBS/BBS.LOG");
  EXPECT_EQ(after, expected);
}

// A run killed with SIGKILL holds nothing: the next one proceeds.
TEST(OperatorSetup, ARunAfterAKilledOneProceeds) {
  const test::Contents contents = test::LargeContents(5000, 100000);
  test::BbsFixture bbs(contents);
  test::TempDir out;
  const pid_t killed = process::Spawn(TLVMNT_BINARY, {}, bbs.Environment(), out / "killed");
  // Into the purge: the user scan of 5,000 users is over at once.
  std::this_thread::sleep_for(milliseconds(60));
  ::kill(killed, SIGKILL);
  process::Wait(killed, milliseconds(120000));
  const process::Ended next = RunProgram(bbs, out / "next");
  EXPECT_EQ(next.status, 0) << Output(out / "next");
  EXPECT_EQ(Output(bbs.Data()), PurgedData(contents));
  EXPECT_FALSE(test::Exists(bbs.Work()));
}

// ---- Entries added by another program during the run ------------------------

TEST(OperatorSetup, AnEntryAddedDuringTheRunIsNeverSwappedAway) {
  const std::string added = test::EntryLine("555-555-0100", "ANN LEE") + "\r\n";
  struct Case {
    const char* moment;
    CallKind kind;
    const char* path;
    bool backupUntouched;
  };
  // Right after the run has read the data file to its end; and while the
  // work file is being flushed, just before the swap.
  for (const Case& c : {Case{"after reading", CallKind::Close, "TALVERIN.DAT", true},
                        Case{"before the swap", CallKind::Sync, "TALVERIN.TMP", false}}) {
    test::BbsFixture bbs(test::StandardContents());
    test::FaultInjectingHost host(RealHost());
    bbs.Prepare(host);
    host.BeforeFirst(c.kind, c.path, [&] {
      const int fd = ::open(bbs.Data().c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, added.data(), added.size()), static_cast<ssize_t>(added.size()));
      ::close(fd);
    });
    const test::RunResult result = test::RunInProcess(host);
    EXPECT_EQ(result.exitStatus, 255) << c.moment;
    EXPECT_EQ(result.reportedError(), 70) << c.moment << "\n" << result.output;
    EXPECT_NE(result.errors.find("tlvmnt: error 70 replacing C:\\DOOR\\TALVERIN.DAT ("),
              std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("another program changed it during the run"), std::string::npos)
        << result.errors;
    EXPECT_EQ(Output(bbs.Data()), bbs.contents().data + added) << c.moment;
    EXPECT_FALSE(test::Exists(bbs.Work())) << c.moment;
    if (c.backupUntouched) {
      EXPECT_EQ(Output(bbs.Backup()), bbs.contents().oldBackup) << c.moment;
    }
    EXPECT_TRUE(host.OpenHandles().empty()) << c.moment;

    // The next run purges the file with the new entry in it.
    test::FaultInjectingHost next(RealHost());
    bbs.Prepare(next);
    EXPECT_EQ(test::RunInProcess(next).exitStatus, 0) << c.moment;
    EXPECT_NE(Output(bbs.Data()).find(added), std::string::npos) << c.moment;
    EXPECT_EQ(Output(bbs.Backup()), bbs.contents().data + added) << c.moment;
  }
}

// ---- Log lines --------------------------------------------------------------

// A BBS node appends numbered lines to the activity log as fast as it can
// while a purge with thousands of dropped entries logs each of them: every
// line of both writers ends up in the log, whole, exactly once.
TEST(OperatorSetup, LogLinesOfOtherProgramsAreNeverOverwritten) {
  const test::Contents contents = test::LargeContents(3000, 9000);
  test::BbsFixture bbs(contents);
  const pid_t node = ::fork();
  ASSERT_GE(node, 0);
  if (node == 0) {
    char line[64];
    for (int i = 0;; ++i) {
      const int length = std::snprintf(line, sizeof line, "NODE 1 LINE %07d\r\n", i);
      const int fd = ::open(bbs.Log().c_str(), O_WRONLY | O_APPEND);
      if (fd < 0 || ::write(fd, line, static_cast<std::size_t>(length)) != length) _exit(1);
      ::close(fd);
    }
  }
  test::TempDir out;
  const process::Ended ended = RunProgram(bbs, out / "stdout");
  ::kill(node, SIGKILL);
  process::Wait(node, milliseconds(10000));
  ASSERT_EQ(ended.status, 0) << Output(out / "stdout");

  const std::string log = Output(bbs.Log());
  ASSERT_EQ(log.substr(0, contents.log.size()), contents.log);
  std::set<int> nodeLines;
  int purgedLines = 0;
  int otherLines = 0;
  std::size_t at = contents.log.size();
  while (at < log.size()) {
    const std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its end at byte " << at;
    const std::string line = log.substr(at, end - at);
    at = end + 2;
    int number = 0;
    char tail = 0;
    if (std::sscanf(line.c_str(), "NODE 1 LINE %7d%c", &number, &tail) == 1 && line.size() == 19) {
      EXPECT_TRUE(nodeLines.insert(number).second) << "twice: " << line;
    } else if (line.rfind("+ ", 0) == 0 && line.find("  TlvMnt:  ") == 10) {
      if (line.find(" (Purged)") != std::string::npos) ++purgedLines;
    } else {
      ++otherLines;
      ADD_FAILURE() << "torn line: " << line;
      if (otherLines > 5) break;
    }
  }
  EXPECT_EQ(purgedLines, 3000);
  ASSERT_FALSE(nodeLines.empty());
  EXPECT_EQ(*nodeLines.begin(), 0);
  EXPECT_EQ(*nodeLines.rbegin(), static_cast<int>(nodeLines.size()) - 1) << "a node line lost";
}

// ---- Root runs that cannot be steered ---------------------------------------

// On a tree that belongs to the BBS's user, configuration included, a
// symbolic link that user planted in place of one of the files the run
// writes, pointing at a file only root may touch, leaves that file as it
// was: the run acts with the BBS user's rights.
TEST(OperatorSetup, RootRunsWithTheRightsOfTheConfigurationsOwner) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  test::TempDir protectedDir;
  ASSERT_EQ(::chmod(protectedDir.path().c_str(), 0755), 0);
  const std::string secret = protectedDir / "secret";
  test::WriteFile(secret, "root only\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const struct stat before = StatOf(secret);

  for (const char* planted :
       {"DOOR/TALVERIN.TMP", "DOOR/TALVERIN.BAK", "BBS/BBS.LOG", "DOOR/TALVERIN.DAT"}) {
    test::BbsFixture bbs(test::StandardContents());
    const std::string path = bbs.root() + "/" + planted;
    fs::remove(path);
    fs::create_symlink(secret, path);
    ChownTree(bbs.root(), kBbsUser, kBbsGroup);
    test::TempDir out;
    const process::Ended ended = RunProgram(bbs, out / "stdout");
    EXPECT_TRUE(ended.status == 0 || ended.status == 255) << planted;
    EXPECT_EQ(Output(secret), "root only\n") << planted << "\n" << Output(out / "stdout");
    const struct stat after = StatOf(secret);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << planted;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << planted;
    EXPECT_EQ(after.st_uid, 0u) << planted;
  }

  // Whose rights the run has shows in a log file it creates.
  for (const bool rootConfiguration : {false, true}) {
    test::BbsFixture bbs(test::StandardContents());
    ChownTree(bbs.root(), kBbsUser, kBbsGroup);
    fs::remove(bbs.Log());
    if (rootConfiguration) GiveDirectoriesToRoot(bbs);
    test::TempDir out;
    ASSERT_EQ(RunProgram(bbs, out / "stdout").status, 0) << Output(out / "stdout");
    const struct stat log = StatOf(bbs.Log());
    EXPECT_EQ(log.st_uid, rootConfiguration ? 0u : kBbsUser);
  }
}

// Configuration and its directory root's, so the run stays root; one
// directory it opens a file in is one where the BBS user can plant names. The
// planted link would have made root create a file in a root-only directory,
// cut down a root-only file, append to one, or show one's bytes as user names
// on its output. The run stops with 70 before it opens anything but the
// configuration, names the directory and its owner, and changes nothing.
TEST(OperatorSetup, ARootRunStopsWhereAnotherUserCanPlantNames) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    const char* planted;        // the link, relative to the tree
    const char* target;         // its target, in the root-only directory
    const char* openDirectory;  // the directory others may write to
    mode_t openMode;
    uid_t openOwner;
    const char* told;  // on standard error
  };
  const std::string secretText =
      "[VERIFIED]\r\n" + test::EntryLine("555-555-0009", "ROOT ONLY") + "\r\nroot's own bytes\r\n";
  for (const Case& c : {
           Case{"work file to a new file", "DOOR/TALVERIN.TMP", "profile.sh", "DOOR", 0755,
                kBbsUser, "C:\\DOOR (%s/DOOR): the run stays root"},
           Case{"data file to a root-only file", "DOOR/TALVERIN.DAT", "secret", "DOOR", 0755,
                kBbsUser, "and it belongs to user 4242"},
           Case{"user file to a root-only file", "BBS/USER.BBS", "secret", "BBS", 0755, kBbsUser,
                "C:\\BBS (%s/BBS)"},
           Case{"log in a world-writable sticky directory", "BBS/BBS.LOG", "secret", "BBS", 01777,
                0, "its group or others may write to it (mode 1777)"},
       }) {
    SCOPED_TRACE(c.what);
    test::TempDir protectedDir;
    ASSERT_EQ(::chmod(protectedDir.path().c_str(), 0700), 0);
    const std::string secret = protectedDir / "secret";
    test::WriteFile(secret, secretText);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const struct stat before = StatOf(secret);

    test::BbsFixture bbs(test::StandardContents());
    ChownTree(bbs.root(), kBbsUser, kBbsGroup);
    // The configuration in a directory of its own that only root may change.
    const std::string cfgDirectory = bbs.root() + "/CFG";
    fs::create_directory(cfgDirectory);
    test::WriteFile(cfgDirectory + "/TALVERIN.CFG", bbs.contents().config);
    GiveDirectoriesToRoot(bbs);
    const std::string open = bbs.root() + "/" + c.openDirectory;
    ASSERT_EQ(::lchown(open.c_str(), c.openOwner, c.openOwner == 0 ? 0 : kBbsGroup), 0);
    ASSERT_EQ(::chmod(open.c_str(), c.openMode), 0);
    const std::string planted = bbs.root() + "/" + c.planted;
    fs::remove(planted);
    fs::create_symlink(protectedDir / c.target, planted);
    const std::map<std::string, std::string> tree = bbs.Snapshot();

    test::TempDir out;
    const process::Ended ended =
        process::RunToEnd(TLVMNT_BINARY, {}, {"TLVMNT_DRIVE_C=" + bbs.root(), "TLV=C:\\CFG"}, "",
                          out / "stdout", out / "stderr");
    const std::string errors = Output(out / "stderr");
    EXPECT_EQ(ended.status, 255) << errors;
    EXPECT_NE(Output(out / "stdout").find("Error 70 occurred"), std::string::npos);
    char told[512];
    std::snprintf(told, sizeof told, c.told, bbs.root().c_str());
    EXPECT_NE(errors.find(told), std::string::npos) << told << "\n" << errors;
    EXPECT_NE(errors.find("give TALVERIN.CFG to"), std::string::npos) << errors;
    EXPECT_EQ(Output(out / "stdout").find("root's own bytes"), std::string::npos);
    EXPECT_EQ(Output(out / "stdout").find("ROOT ONLY"), std::string::npos);

    EXPECT_EQ(test::ListNames(protectedDir.path()), std::vector<std::string>{"secret"});
    EXPECT_EQ(Output(secret), secretText);
    const struct stat after = StatOf(secret);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(bbs.Snapshot(), tree);
  }

  // The same tree with every directory root's alone: the run is the usual one.
  test::BbsFixture bbs(test::StandardContents());
  ChownTree(bbs.root(), kBbsUser, kBbsGroup);
  GiveDirectoriesToRoot(bbs);
  test::TempDir out;
  EXPECT_EQ(RunProgram(bbs, out / "stdout").status, 0) << Output(out / "stdout");
  EXPECT_EQ(Output(bbs.Backup()), bbs.contents().data);
}

// Whatever user the run has, its work file is a new file: a link planted at
// its name to a file that does not exist yet is never followed (58), and no
// file appears where it points.
TEST(OperatorSetup, TheWorkFileIsNeverCreatedThroughALink) {
  test::TempDir elsewhere;
  test::BbsFixture bbs(test::StandardContents());
  fs::remove(bbs.Work());
  fs::create_symlink(elsewhere / "made-through-a-link", bbs.Work());
  test::TempDir out;
  const process::Ended ended =
      process::RunToEnd(TLVMNT_BINARY, {}, bbs.Environment(), "", out / "stdout", out / "stderr");
  EXPECT_EQ(ended.status, 255);
  EXPECT_NE(Output(out / "stdout").find("Error 58 occurred"), std::string::npos);
  EXPECT_NE(Output(out / "stderr").find("opening C:\\DOOR\\TALVERIN.TMP"), std::string::npos)
      << Output(out / "stderr");
  EXPECT_TRUE(test::ListNames(elsewhere.path()).empty());
  EXPECT_EQ(Output(bbs.Data()), bbs.contents().data);
  EXPECT_EQ(Output(bbs.Backup()), bbs.contents().oldBackup);
  EXPECT_TRUE(fs::is_symlink(bbs.Work()));
}

// --max-drop holds for what the purge itself would swap in: entries of
// deleted users appended after the count, right before the purge makes its
// work file and reads on, stop the purge over the limit as well.
TEST(OperatorSetup, EntriesAddedAfterTheCountCannotSlipPastTheLimit) {
  std::string added;
  for (int i = 0; i < 50; ++i) {
    added += test::EntryLine("555-555-" + std::to_string(1000 + i), "GONE " + std::to_string(i)) +
             "\r\n";
  }
  test::BbsFixture bbs(test::StandardContents());
  test::FaultInjectingHost host(RealHost());
  bbs.Prepare(host);
  // The count is made before the work file is.
  host.BeforeFirst(CallKind::Open, "TALVERIN.TMP", [&] {
    const int fd = ::open(bbs.Data().c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, added.data(), added.size()), static_cast<ssize_t>(added.size()));
    ::close(fd);
  });
  RunOptions options;
  options.maxDrop = DropLimit{false, 5};
  const test::RunResult result = test::RunInProcess(host, options);
  EXPECT_EQ(result.exitStatus, 3) << result.output << result.errors;
  EXPECT_NE(result.output.find("Purge stopped: 54 of "), std::string::npos) << result.output;
  EXPECT_NE(result.errors.find("over the limit of 5"), std::string::npos) << result.errors;
  EXPECT_EQ(Output(bbs.Data()), bbs.contents().data + added);
  EXPECT_EQ(Output(bbs.Backup()), bbs.contents().oldBackup);
  EXPECT_FALSE(test::Exists(bbs.Work()));
  EXPECT_TRUE(host.OpenHandles().empty());
}

// ---- The BBS's own files ----------------------------------------------------

// The user file and the configuration are only ever opened for reading: a
// file watcher on the BBS directory sees no write-close of them, in a purge
// or a dry run.
TEST(OperatorSetup, TheBbsFilesAreOpenedForReadingOnly) {
  for (const bool dryRun : {false, true}) {
    test::BbsFixture bbs(test::StandardContents());
    const std::string bbsDirectory = fs::path(bbs.Users()).parent_path().string();
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(::inotify_add_watch(watcher, bbsDirectory.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE),
              0);
    test::TempDir out;
    const std::vector<std::string> arguments =
        dryRun ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{};
    ASSERT_EQ(
        process::RunToEnd(TLVMNT_BINARY, arguments, bbs.Environment(), "", out / "stdout").status,
        0);
    std::set<std::string> written;
    std::set<std::string> read;
    alignas(inotify_event) char events[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(watcher, events, sizeof events);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        const std::string name = event->len > 0 ? event->name : "";
        ((event->mask & IN_CLOSE_WRITE) != 0 ? written : read).insert(name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    ::close(watcher);
    const std::string what = dryRun ? "dry run" : "purge";
    EXPECT_TRUE(read.count("USER.BBS") == 1 && read.count("TALVERIN.CFG") == 1) << what;
    EXPECT_EQ(written.count("USER.BBS"), 0u) << what;
    EXPECT_EQ(written.count("TALVERIN.CFG"), 0u) << what;
  }
}

}  // namespace
}  // namespace tlv
