// The built program killed with SIGKILL at different moments of a long purge:
// TALVERIN.DAT is always the old or the complete new file, the old data is
// never lost, and the next run ends as an uninterrupted one.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/fault_runs.h"
#include "support/process.h"

namespace tlv {
namespace {

using std::chrono::milliseconds;

process::Ended RunToEnd(const test::BbsFixture& bbs) {
  test::TempDir out;
  const pid_t pid = process::Spawn(TLVMNT_BINARY, {}, bbs.Environment(), out / "stdout");
  return process::Wait(pid, milliseconds(120000));
}

TEST(KillTest, KilledAtAnyMomentLosesNothing) {
  const test::Contents contents = test::LargeContents(5000, 100000);
  faults::Reference reference;
  reference.oldData = contents.data;
  double seconds = 0;
  {
    test::BbsFixture uninterrupted(contents);
    const process::Ended ended = RunToEnd(uninterrupted);
    ASSERT_EQ(ended.status, 0);
    seconds = ended.seconds;
    reference.newData = *test::ReadFile(uninterrupted.Data());
    reference.newBackup = *test::ReadFile(uninterrupted.Backup());
    ASSERT_NE(reference.newData, contents.data);
    ASSERT_EQ(reference.newBackup, contents.data);
  }

  // Kill points spread over the run, from right after the start to past its end.
  const double fractions[] = {0.02, 0.15, 0.3, 0.5, 0.7, 0.85, 0.95, 1.1};
  int killedInFlight = 0;
  for (double fraction : fractions) {
    const auto delay = milliseconds(static_cast<long>(fraction * seconds * 1000));
    const std::string what = "killed after " + std::to_string(delay.count()) + " ms";
    test::BbsFixture bbs(contents);
    const pid_t pid = process::Spawn(TLVMNT_BINARY, {}, bbs.Environment(), "/dev/null");
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    const process::Ended killed = process::Wait(pid, milliseconds(120000));
    if (killed.status == 128 + SIGKILL) ++killedInFlight;

    faults::CheckNothingLost(bbs, reference, what);

    const process::Ended rerun = RunToEnd(bbs);
    EXPECT_EQ(rerun.status, 0) << what;
    EXPECT_EQ(test::ReadFile(bbs.Data()), reference.newData) << what << ": after the next run";
    EXPECT_EQ(test::ReadFile(bbs.Backup()), reference.newBackup) << what << ": after the next run";
    EXPECT_FALSE(test::Exists(bbs.Work())) << what;
  }
  std::printf("kill test: a run of %.2f s killed at %zu moments, %d of them while it ran\n",
              seconds, std::size(fractions), killedInFlight);
  EXPECT_GE(killedInFlight, 1);
}

}  // namespace
}  // namespace tlv
