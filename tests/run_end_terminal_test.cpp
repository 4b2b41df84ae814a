// The end of a run on a real terminal: the failure probe runs in an 80 x 25
// tmux pane. The prompt after a failure, the key that ends it, keys typed
// before it, the interrupt keys, and the terminal left as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/tmux_pane.h"

namespace tlv {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TrimmedRow(const PaneScreen& screen, int row) {
  std::string text = screen.Text(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The probe in a pane, between two readings of the terminal modes (stty -g
// into `before` and `after` in a directory of its own). The shell around it
// catches the interrupt keys with a handler, so the probe gets them with
// their default action, as from a shell prompt.
class ProbeRun {
 public:
  ProbeRun(const std::string& mode, const std::string& seconds)
      : pane_(Command(mode, seconds), {}, dir_.path()) {}

  TmuxPane& pane() { return pane_; }
  std::string ModesBefore() { return ReadFile(fs::path(dir_.path()) / "before"); }
  std::string ModesAfter() { return ReadFile(fs::path(dir_.path()) / "after"); }

  // The probe's process id while it runs, else 0: the last descendant of the
  // pane's shell whose command line names the probe. Its name is a later
  // word where an emulator runs it (a build for another processor), and the
  // shell that starts it names it too, so the deepest one is taken.
  pid_t ProbeProcess() {
    const std::string shell = pane_.Tmux({"display", "-p", "-t", "pane", "#{pane_pid}"}).second;
    std::vector<std::string> pending = {shell.substr(0, shell.find('\n'))};
    pid_t probe = 0;
    while (!pending.empty()) {
      const std::string id = pending.back();
      pending.pop_back();
      if (id.empty()) continue;
      std::istringstream words(ReadFile("/proc/" + id + "/cmdline"));
      for (std::string word; std::getline(words, word, '\0');) {
        if (word.ends_with("tlvmnt_failure_probe")) probe = static_cast<pid_t>(std::stol(id));
      }
      std::istringstream children(ReadFile("/proc/" + id + "/task/" + id + "/children"));
      for (std::string child; children >> child;) pending.push_back(child);
    }
    return probe;
  }

 private:
  static std::vector<std::string> Command(const std::string& mode, const std::string& seconds) {
    return {"bash",
            "-c",
            "trap : INT QUIT; stty -g > before; \"$0\" \"$1\" \"$2\"; s=$?; stty -g > after; "
            "exit $s",
            TLVMNT_FAILURE_PROBE,
            mode,
            seconds};
  }

  test::TempDir dir_;  // before the pane, which runs in it
  TmuxPane pane_;
};

TEST(RunEndOnTerminal, FailurePromptWaitsForOneKeyTypedAfterIt) {
  TLV_SKIP_WITHOUT_TMUX();
  ProbeRun run("wait-fail", "2");
  TmuxPane& pane = run.pane();
  ASSERT_TRUE(pane.started()) << pane.error();
  ASSERT_TRUE(pane.WaitForText("PROBE", 5000)) << pane.Capture().Dump();
  // Keys typed while the run is busy do not end the later wait.
  pane.SendKeys({"x", "y", "Enter"});

  ASSERT_TRUE(pane.WaitForText("Hit any key", 10000)) << pane.Capture().Dump();
  TmuxPane::SleepMillis(1500);
  EXPECT_FALSE(pane.Exited()) << "the wait ended without a key";

  const PaneScreen screen = pane.Capture();
  EXPECT_EQ(TrimmedRow(screen, 1), "PROBE");
  // The report from column 1 of the row below the print position; what the
  // old row held beyond the report's end stays; one row passed over.
  EXPECT_EQ(TrimmedRow(screen, 3),
            "Error 53 occurred in line 0 of module TLVMNT   at address 1A2B:0035........");
  EXPECT_EQ(TrimmedRow(screen, 4), "PROBE ROW FOUR");
  EXPECT_EQ(TrimmedRow(screen, 5), "Hit any key to return to system");
  EXPECT_FALSE(screen.Contains("xy")) << "typed keys were echoed";
  EXPECT_FALSE(pane.Cursor().visible) << "cursor shown before the end";

  pane.SendKeys({"q"});
  EXPECT_EQ(pane.WaitForExit(5000), 255);
  EXPECT_EQ(run.ModesAfter(), run.ModesBefore());
  const PaneCursor cursor = pane.Cursor();
  // Shown again at the print position, below the prompt; the failure's line
  // on standard error (the same terminal) comes there, after the screen.
  EXPECT_EQ(TrimmedRow(pane.Capture(), 6), "tlvmnt: error 53: file not found");
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, 7);
  EXPECT_EQ(cursor.column, 1);
}

TEST(RunEndOnTerminal, InterruptKeysHaveNoEffect) {
  TLV_SKIP_WITHOUT_TMUX();
  ProbeRun run("wait-end", "2");
  TmuxPane& pane = run.pane();
  ASSERT_TRUE(pane.started()) << pane.error();
  ASSERT_TRUE(pane.WaitForText("PROBE", 5000)) << pane.Capture().Dump();
  pane.SendKeys({"C-c"});
  pane.SendKeys({"C-\\"});
  EXPECT_EQ(pane.WaitForExit(10000), 0) << pane.Capture().Dump();
  const PaneScreen screen = pane.Capture();
  EXPECT_EQ(TrimmedRow(screen, 1), "PROBE");
  EXPECT_FALSE(screen.Contains("^C")) << screen.Dump();
  EXPECT_FALSE(screen.Contains("^\\")) << screen.Dump();
  EXPECT_EQ(run.ModesAfter(), run.ModesBefore());
}

TEST(RunEndOnTerminal, EndedBySignalTheTerminalIsPutBack) {
  TLV_SKIP_WITHOUT_TMUX();
  ProbeRun run("wait-end", "30");
  TmuxPane& pane = run.pane();
  ASSERT_TRUE(pane.started()) << pane.error();
  ASSERT_TRUE(pane.WaitForText("PROBE", 5000)) << pane.Capture().Dump();
  const pid_t probe = run.ProbeProcess();
  ASSERT_NE(probe, 0);
  ASSERT_EQ(::kill(probe, SIGTERM), 0);
  EXPECT_EQ(pane.WaitForExit(5000), 128 + SIGTERM);  // ended by the signal, as it asks
  EXPECT_EQ(run.ModesAfter(), run.ModesBefore());
  EXPECT_TRUE(pane.Cursor().visible);
}

}  // namespace
}  // namespace tlv
