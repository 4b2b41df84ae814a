// A whole purging run (several entries dropped, an old TALVERIN.BAK and an
// old TALVERIN.TMP present, a log, an extended attribute on TALVERIN.DAT) repeated once for every
// file call it makes, with that call failing, for each kind of host failure; and stopped at every
// file call in a child process. After each: the exit and the report are those
// the failure calls for, TALVERIN.DAT is the old or the complete new file,
// nothing kept is lost, no descriptor stays open, and a clean run afterwards
// ends as an uninterrupted one. Each is done twice: with the tree's host names
// in upper case, and in lower case, where every name is found by the
// case-blind lookup and a missed lookup would leave a second file behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "support/fault_runs.h"
#include "support/platform.h"

namespace tlv {
namespace {

using test::CallKind;

using faults::Reference;

struct FailureKind {
  const char* name;
  int error;     // errno; 0 for a short write
  int reported;  // the number the report must carry
};

// The host error table: ENOSPC 61, EIO 57, EACCES 75, EROFS 70, EMFILE 67;
// a write the disk takes only in part is a full disk, 61.
constexpr FailureKind kKinds[] = {
    {"ENOSPC", ENOSPC, 61}, {"EIO", EIO, 57},       {"EACCES", EACCES, 75},
    {"EROFS", EROFS, 70},   {"EMFILE", EMFILE, 67}, {"short write", 0, 61},
};

// Calls that only ask where things are. The existence test answers "not
// there" for any failure, so one of these failing may end in a not-found
// stop, in the run carrying on without the file it did not see, or in a
// later refusal of that file (a backup in the way: 58).
bool IsLookup(const test::HostCall& call) {
  return call.kind == CallKind::Stat || call.kind == CallKind::ListDirectory ||
         call.kind == CallKind::WorkingDirectory;
}

// The purge reads the data file in large blocks at positions; a block read
// that fails only ends the blocks there, and the lines from there on are
// read in order the usual way, where a failure that stays is reported.
bool IsReadAhead(const test::HostCall& call) {
  return call.kind == CallKind::ReadAt &&
         model::UpperCase(call.detail).find("TALVERIN.DAT") != std::string::npos;
}

enum class Outcome { Reported, OtherNumber, Completed, Stopped, Other };

struct Variant {
  const char* name;
  bool lowerCaseNames;
};

test::Contents ContentsOf(const Variant& variant) {
  test::Contents contents = test::StandardContents();
  contents.lowerCaseNames = variant.lowerCaseNames;
  // An attribute to carry over, so that its calls fail in turn too.
  contents.dataAttributes = {{"user.bbs", "node 1"}};
  return contents;
}

class FaultInjectionTest : public testing::TestWithParam<Variant> {
 protected:
  // One uninterrupted run per variant, made once.
  static const Reference& Ref() {
    static std::map<bool, std::unique_ptr<Reference>> references;
    auto& slot = references[GetParam().lowerCaseNames];
    if (!slot) slot = std::make_unique<Reference>(faults::MakeReference(ContentsOf(GetParam())));
    return *slot;
  }
};

TEST_P(FaultInjectionTest, UninterruptedRunPurgesAsTheModelSays) {
  const test::Contents contents = ContentsOf(GetParam());
  const model::PurgeResult expected = model::Purge(contents.data, test::UserNames(contents.users));
  ASSERT_EQ(expected.dropped.size(), 4u);
  EXPECT_EQ(Ref().newData, expected.work);
  EXPECT_EQ(Ref().newBackup, contents.data);
  EXPECT_GT(Ref().callCount(), 20);
  EXPECT_FALSE(Ref().logWriterCalls.empty());
  // The swap: the work file reaches the disk before it becomes the data
  // file, and the directory after.
  int synced = 0;
  int renamed = 0;
  int directorySynced = 0;
  int attributeSet = 0;
  for (int call = 1; call <= Ref().callCount(); ++call) {
    const test::HostCall& c = Ref().calls[static_cast<std::size_t>(call - 1)];
    const bool work = model::UpperCase(c.detail).find("TALVERIN.TMP") != std::string::npos;
    if (c.kind == CallKind::SetAttribute && work) attributeSet = call;
    if (c.kind == CallKind::Sync && work) synced = call;
    if (c.kind == CallKind::Rename && work) renamed = call;
    if (c.kind == CallKind::SyncDirectory) directorySynced = call;
  }
  EXPECT_GT(synced, 0);
#ifndef _WIN32
  // The attribute goes to the work file before it reaches the disk.
  EXPECT_GT(attributeSet, 0);
  EXPECT_LT(attributeSet, synced);
#else
  static_cast<void>(attributeSet);  // the tree's files get no attribute there
#endif
  EXPECT_GT(renamed, synced);
  EXPECT_GT(directorySynced, renamed);
}

TEST_P(FaultInjectionTest, EveryCallFailingWithEveryKind) {
  const Reference& ref = Ref();
  int runs = 0;
  std::map<Outcome, int> outcomes;
  for (const FailureKind& kind : kKinds) {
    for (int call = 1; call <= ref.callCount(); ++call) {
      const test::HostCall& target = ref.calls[static_cast<std::size_t>(call - 1)];
      if (kind.error == 0 && target.kind != CallKind::Write) continue;
      const std::string what = std::string(kind.name) + " at " + ref.Describe(call);
      ++runs;

      test::BbsFixture bbs(ContentsOf(GetParam()));
      const int descriptorsBefore = test::CountOpenDescriptors();
      test::FaultInjectingHost host(RealHost());
      bbs.Prepare(host);
      if (kind.error == 0) {
        host.ShortWriteAt(call);
      } else {
        host.FailAt(call, kind.error);
      }
      const test::RunResult result = test::RunInProcess(host);
      EXPECT_EQ(host.faultsInjected(), 1) << what;
      EXPECT_TRUE(host.OpenHandles().empty()) << what << ": handles left open";
      EXPECT_EQ(test::CountOpenDescriptors(), descriptorsBefore) << what << ": descriptor leak";

      Outcome outcome = Outcome::Other;
      if (result.exitStatus == 255) {
        outcome =
            result.reportedError() == kind.reported ? Outcome::Reported : Outcome::OtherNumber;
      } else if (result.exitStatus == 0) {
        const bool stopped = result.output.find("NOT FOUND") != std::string::npos;
        outcome = stopped ? Outcome::Stopped : Outcome::Completed;
      }
      ++outcomes[outcome];

      const bool logWriter = ref.IsLogWriterCall(call);
      const bool lookup = IsLookup(target);
      switch (outcome) {
        case Outcome::Reported:
          EXPECT_FALSE(logWriter) << what << ": a log failure ended the run";
          break;
        case Outcome::Completed:
          // Silent only where the program means to be: the log writer loses its
          // line; a lookup that failed is a file not seen (the old work file
          // is then overwritten instead of deleted first); a read ahead is
          // only a hint. Either way the files are those of an uninterrupted
          // run.
          EXPECT_TRUE(logWriter || lookup || ref.IsHeldFileRelease(call) || IsReadAhead(target))
              << what << ": failure passed over in silence";
          EXPECT_EQ(test::ReadFile(bbs.Data()).value_or(""), ref.newData) << what;
          EXPECT_EQ(test::ReadFile(bbs.Backup()).value_or(""), ref.newBackup) << what;
          EXPECT_FALSE(test::Exists(bbs.Work())) << what;
          break;
        case Outcome::Stopped:
          EXPECT_TRUE(lookup && !logWriter) << what << ": unexpected not-found stop";
          EXPECT_EQ(test::ReadFile(bbs.Data()).value_or(""), ref.oldData) << what;
          break;
        case Outcome::OtherNumber: {
          // A lookup that failed: the file it did not see is in the way later.
          // A binary open refused for reading and writing is tried again for
          // writing only (the user file then opens but cannot be read: 75).
          const bool binaryRetry =
              target.kind == CallKind::Open && kind.error == EROFS && result.reportedError() == 75;
          // What a file not seen can lead to: the search of a delete finds
          // nothing (53), or a name is in the way of the new backup (58).
          const int n = result.reportedError();
          const bool notSeen = n == 53 || n == 58;
          EXPECT_TRUE((lookup && !logWriter && notSeen) || binaryRetry)
              << what << ": reported " << n << " instead of " << kind.reported << "\n"
              << result.output;
          break;
        }
        case Outcome::Other:
          ADD_FAILURE() << what << ": exit status " << result.exitStatus << "\n" << result.output;
          break;
      }
      faults::CheckNothingLost(bbs, ref, what);
      faults::CheckCleanRunConverges(bbs, ref, what);
      if (HasFailure()) return;
    }
  }
  std::printf(
      "fault injection (%s names): %d host calls, %zu failure kinds, %d runs: %d reported with "
      "the mapped number, %d with another number after a failed lookup, %d completed (log "
      "line lost, file not seen or read ahead given up), %d not-found stops\n",
      GetParam().name, ref.callCount(), std::size(kKinds), runs, outcomes[Outcome::Reported],
      outcomes[Outcome::OtherNumber], outcomes[Outcome::Completed], outcomes[Outcome::Stopped]);
}

TEST_P(FaultInjectionTest, StoppedAtEveryCall) {
  TLVMNT_POSIX_ONLY("fork");
  const Reference& ref = Ref();
  constexpr int kExitCode = 99;
  for (int call = 1; call <= ref.callCount(); ++call) {
    const std::string what = "stop before " + ref.Describe(call);
    test::BbsFixture bbs(ContentsOf(GetParam()));
    const int status = test::RunInChild([&] {
      test::FaultInjectingHost host(RealHost());
      bbs.Prepare(host);
      host.ExitAt(call, kExitCode);
      test::RunInProcess(host);
    });
    EXPECT_EQ(status, kExitCode) << what;
    faults::CheckNothingLost(bbs, ref, what);
    faults::CheckCleanRunConverges(bbs, ref, what);
    if (HasFailure()) return;
  }
  std::printf("crash test (%s names): stopped before each of %d host calls\n", GetParam().name,
              ref.callCount());
}

INSTANTIATE_TEST_SUITE_P(Names, FaultInjectionTest,
                         testing::Values(Variant{"upper-case", false}, Variant{"lower-case", true}),
                         [](const testing::TestParamInfo<Variant>& info) {
                           return info.param.lowerCaseNames ? "LowerCaseHostNames"
                                                            : "UpperCaseHostNames";
                         });

}  // namespace
}  // namespace tlv
