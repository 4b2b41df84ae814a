// The end of a run on a real terminal: the failure probe runs in an 80 x 25
// tmux pane. The prompt after a failure, the key that ends it, keys typed
// before it, the interrupt keys, and the terminal left as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace tlv {
namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command) {
  std::string result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.append(chunk, got);
  ::pclose(pipe);
  return result;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SleepMillis(long millis) {
  timespec rest{millis / 1000, (millis % 1000) * 1000000L};
  while (::nanosleep(&rest, &rest) != 0) {
  }
}

bool WaitFor(const std::function<bool()>& condition, long timeoutMillis) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    SleepMillis(50);
  }
  return true;
}

// A tmux server of its own with one 80 x 25 pane running a script; the
// script notes the terminal modes before and after the probe and its status.
class ProbePane {
 public:
  explicit ProbePane(const std::string& probeMode) {
    std::string pattern = (fs::temp_directory_path() / "tlvmnt-pane-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    static int panes = 0;
    socket_ = "tlvmnt-run-end-" + std::to_string(::getpid()) + "-" + std::to_string(++panes);
    std::ofstream script(dir_ / "run.sh");
    script << "trap ':' INT QUIT\n"
           << "cd '" << dir_.string() << "'\n"
           << "stty -g > before\n"
           << "'" << TLVMNT_FAILURE_PROBE << "' " << probeMode << "\n"
           << "echo $? > status.part && mv status.part status\n"
           << "stty -g > after\n"
           << "exec sleep 600\n";
    script.close();
    Tmux("-f /dev/null new-session -d -x 80 -y 25 -s probe 'env -u NO_COLOR bash " +
         (dir_ / "run.sh").string() + "'");
  }
  ~ProbePane() {
    Tmux("kill-server");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Tmux(const std::string& arguments) {
    return Output("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
  }
  void SendKeys(const std::string& keys) { Tmux("send-keys -t probe " + keys); }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    std::istringstream lines(Tmux("capture-pane -p -t probe"));
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
  }
  std::string Shown() { return Tmux("capture-pane -p -t probe"); }
  bool Finished() { return fs::exists(dir_ / "status"); }
  std::string Status() { return ReadFile(dir_ / "status"); }
  std::string ModesBefore() { return ReadFile(dir_ / "before"); }
  std::string ModesAfter() { return ReadFile(dir_ / "after"); }
  bool Started() { return fs::exists(dir_ / "before"); }

  // The probe's process id once it runs under the pane's shell, else 0.
  pid_t ProbeProcess() {
    const std::string shell = Tmux("display -p -t probe '#{pane_pid}'");
    if (shell.empty()) return 0;
    const std::string id = shell.substr(0, shell.find('\n'));
    std::istringstream children(ReadFile("/proc/" + id + "/task/" + id + "/children"));
    for (pid_t child; children >> child;) {
      if (ReadFile("/proc/" + std::to_string(child) + "/cmdline").find("wait-") !=
          std::string::npos) {
        return child;
      }
    }
    return 0;
  }

 private:
  fs::path dir_;
  std::string socket_;
};

TEST(RunEndOnTerminal, FailurePromptWaitsForOneKeyTypedAfterIt) {
  ProbePane pane("wait-fail");
  ASSERT_TRUE(WaitFor([&] { return pane.Started(); }, 5000));
  // Keys typed while the run is busy do not end the later wait.
  SleepMillis(300);
  pane.SendKeys("x y Enter");

  ASSERT_TRUE(WaitFor([&] { return pane.Shown().find("Hit any key") != std::string::npos; }, 5000))
      << pane.Shown();
  SleepMillis(1500);
  EXPECT_FALSE(pane.Finished()) << "the wait ended without a key";

  const std::vector<std::string> rows = pane.Rows();
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[0], "PROBE");
  // The report from column 1 of the row below the print position; what the
  // old row held beyond the report's end stays; one row passed over.
  EXPECT_EQ(rows[2], "Error 53 occurred in line 0 of module TLVMNT   at address 1A2B:0035........");
  EXPECT_EQ(rows[3], "PROBE ROW FOUR");
  EXPECT_EQ(rows[4], "Hit any key to return to system");
  EXPECT_EQ(pane.Shown().find("xy"), std::string::npos) << "typed keys were echoed";
  EXPECT_EQ(pane.Tmux("display -p -t probe '#{cursor_flag}'"), "0\n") << "cursor shown early";

  pane.SendKeys("q");
  ASSERT_TRUE(WaitFor([&] { return pane.Finished(); }, 5000));
  EXPECT_EQ(pane.Status(), "255\n");
  ASSERT_TRUE(WaitFor([&] { return !pane.ModesAfter().empty(); }, 5000));
  EXPECT_EQ(pane.ModesAfter(), pane.ModesBefore());
  EXPECT_EQ(pane.Tmux("display -p -t probe '#{cursor_flag}'"), "1\n");
  // Shown again at the print position, below the prompt.
  EXPECT_EQ(pane.Tmux("display -p -t probe '#{cursor_y} #{cursor_x}'"), "5 0\n");
}

TEST(RunEndOnTerminal, InterruptKeysHaveNoEffect) {
  ProbePane pane("wait-end");
  ASSERT_TRUE(WaitFor([&] { return pane.Started(); }, 5000));
  SleepMillis(300);
  pane.SendKeys("C-c");
  pane.SendKeys("'C-\\'");
  ASSERT_TRUE(WaitFor([&] { return pane.Finished(); }, 5000));
  EXPECT_EQ(pane.Status(), "0\n");
  EXPECT_EQ(pane.Shown().find("^C"), std::string::npos) << pane.Shown();
  EXPECT_EQ(pane.Shown().find("^\\"), std::string::npos) << pane.Shown();
  ASSERT_TRUE(WaitFor([&] { return !pane.ModesAfter().empty(); }, 5000));
  EXPECT_EQ(pane.ModesAfter(), pane.ModesBefore());
}

TEST(RunEndOnTerminal, EndedBySignalTheTerminalIsPutBack) {
  ProbePane pane("wait-end");
  pid_t probe = 0;
  ASSERT_TRUE(WaitFor([&] { return (probe = pane.ProbeProcess()) != 0; }, 5000));
  SleepMillis(300);
  ASSERT_EQ(::kill(probe, SIGTERM), 0);
  ASSERT_TRUE(WaitFor([&] { return pane.Finished(); }, 5000));
  EXPECT_EQ(pane.Status(), "143\n");  // ended by SIGTERM, as the signal asks
  ASSERT_TRUE(WaitFor([&] { return !pane.ModesAfter().empty(); }, 5000));
  EXPECT_EQ(pane.ModesAfter(), pane.ModesBefore());
  EXPECT_EQ(pane.Tmux("display -p -t probe '#{cursor_flag}'"), "1\n");
}

}  // namespace
}  // namespace tlv
