// Signals during a run: SIGTERM and SIGHUP (a service stopped, a terminal
// closed) before the swap leave TALVERIN.DAT, its backup and every other file
// as they were, the work file gone and the interruption logged; once the swap
// has begun it is finished first. A reader that leaves the pipe on standard
// output ends nothing: the run goes on to its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/driver.h"
#include "app/run_context.h"
#include "app/run_program.h"
#include "host/real_host.h"
#include "support/bbs_tree.h"
#include "support/fault_host.h"
#include "support/fault_runs.h"
#include "support/memory_terminal.h"
#include "support/process.h"

namespace tlv {
namespace {

using std::chrono::milliseconds;

const std::string kInterrupted = "Purge interrupted; TALVERIN.DAT unchanged\r\n";

std::string Read(const std::string& path) { return test::ReadFile(path).value_or("<missing>"); }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The number of dropped entries a log holds.
std::size_t PurgedLines(const std::string& log) {
  std::size_t count = 0;
  for (std::size_t at = log.find("(Purged)"); at != std::string::npos;
       at = log.find("(Purged)", at + 1)) {
    ++count;
  }
  return count;
}

// A run inside this process whose terminal reports `signal` from the moment
// the first file call of `kind` on a path holding `pathPart` is made.
struct SignalledRun {
  int status = -1;
  std::string errors;
};
SignalledRun RunSignalledAt(const test::BbsTree& bbs, const std::string& kind,
                            const std::string& pathPart, int signal) {
  test::FaultInjectingHost host(RealHost());
  faults::PrepareHost(host, bbs);
  test::MemoryTerminal terminal;
  host.BeforeFirst(kind, pathPart, [&] { terminal.endingSignal = signal; });
  RunContext context;
  context.dos.host = &host;
  context.terminal = &terminal;
  SignalledRun run;
  run.status = RunProgram(context, RunDriver);
  run.errors = terminal.errors;
  return run;
}

// The last moment before the swap and the swap itself: told to end after
// the pass has read the whole data file, the run still changes nothing;
// told while the backup is being made, it finishes the swap and then ends.
TEST(SignalTest, BeforeTheSwapNothingChangesOnceBegunItIsFinished) {
  const test::Contents contents = test::StandardContents();
  {
    SCOPED_TRACE("after the pass");
    test::BbsTree bbs(contents);
    const SignalledRun run = RunSignalledAt(bbs, "Close", "TALVERIN.DAT", SIGTERM);
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(Read(bbs.Data()), contents.data);
    EXPECT_EQ(Read(bbs.Backup()), contents.oldBackup);
    EXPECT_FALSE(test::Exists(bbs.Work()));
    EXPECT_TRUE(EndsWith(Read(bbs.Log()), kInterrupted)) << Read(bbs.Log());
    EXPECT_EQ(run.errors, "tlvmnt: purge of C:\\DOOR\\TALVERIN.DAT (" + bbs.Data() +
                              ") interrupted by SIGTERM: TALVERIN.DAT unchanged\n");
  }
  {
    SCOPED_TRACE("during the swap");
    test::BbsTree bbs(contents);
    const SignalledRun run = RunSignalledAt(bbs, "Link", "TALVERIN", SIGHUP);
    EXPECT_EQ(run.status, 128 + SIGHUP);
    EXPECT_NE(Read(bbs.Data()), contents.data);
    EXPECT_EQ(Read(bbs.Backup()), contents.data);
    EXPECT_FALSE(test::Exists(bbs.Work()));
    EXPECT_EQ(Read(bbs.Log()).find("interrupted"), std::string::npos);
    EXPECT_EQ(run.errors, "tlvmnt: ended by SIGHUP; what the run had begun was finished first\n");
  }
}

// The built program on a large tree, told to end by a real signal in the
// middle of its pass: exit status 128 + the signal, no work file, the data
// file and the backup untouched, the log ending with the interruption, one
// line on standard error.
TEST(SignalTest, SignalInThePassEndsTheRunCleanly) {
  const test::Contents contents = test::LargeContents(5000, 200000);
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    test::BbsTree bbs(contents);
    test::TempDir out;
    const pid_t pid =
        process::Spawn(TLVMNT_BINARY, {}, bbs.Environment(), out / "stdout", out / "stderr");
    // In the pass: some dropped entries are logged already.
    const auto start = std::chrono::steady_clock::now();
    while (PurgedLines(Read(bbs.Log())) < 100 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_EQ(::kill(pid, signal), 0);
    const process::Ended ended = process::Wait(pid, milliseconds(120000));
    EXPECT_EQ(ended.status, 128 + signal);
    EXPECT_TRUE(Read(bbs.Data()) == contents.data) << "TALVERIN.DAT changed";
    EXPECT_EQ(Read(bbs.Backup()), contents.oldBackup);
    EXPECT_FALSE(test::Exists(bbs.Work()));
    const std::string log = Read(bbs.Log());
    EXPECT_TRUE(EndsWith(log, kInterrupted)) << log.substr(log.size() > 300 ? log.size() - 300 : 0);
    EXPECT_LT(PurgedLines(log), 200000u / 3) << "the pass was not interrupted";
    const std::string errors = Read(out / "stderr");
    EXPECT_NE(errors.find("interrupted by SIG"), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
  }
}

// Standard output into a pipe whose reader leaves after a few bytes (as
// `tlvmnt | head -c 1000`): the run goes on to its end, as a run whose
// output is read to the end does.
TEST(SignalTest, ReaderLeavingThePipeEndsNothing) {
  const test::Contents contents = test::LargeContents(2000, 30000);
  test::BbsTree whole(contents);
  test::TempDir out;
  ASSERT_EQ(process::Wait(process::Spawn(TLVMNT_BINARY, {}, whole.Environment(), out / "whole"),
                          milliseconds(120000))
                .status,
            0);

  test::BbsTree bbs(contents);
  const std::string fifo = out / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = process::Spawn(TLVMNT_BINARY, {}, bbs.Environment(), fifo, out / "stderr");
  const int reader = ::open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  char bytes[1000];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::read(reader, bytes + got, sizeof bytes - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(reader);
  EXPECT_EQ(got, sizeof bytes);
  const process::Ended ended = process::Wait(pid, milliseconds(120000));
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(Read(out / "stderr"), "");
  EXPECT_TRUE(Read(bbs.Data()) == Read(whole.Data())) << "not purged as by a whole run";
  EXPECT_TRUE(Read(bbs.Backup()) == contents.data) << "the backup is not the old file";
  EXPECT_FALSE(test::Exists(bbs.Work()));
  EXPECT_EQ(PurgedLines(Read(bbs.Log())), PurgedLines(Read(whole.Log())));
}

}  // namespace
}  // namespace tlv
