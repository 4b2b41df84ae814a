// A real terminal for tests: one command in a detached tmux pane of its own.
//
//   TLV_SKIP_WITHOUT_TMUX();
//   tlv::TmuxPane pane({TLVMNT_BINARY}, {{"TLVMNT_DRIVE_C", dir}}, dir);
//   ASSERT_TRUE(pane.started()) << pane.error();
//   ASSERT_EQ(pane.WaitForExit(), 0) << pane.Capture().Dump();
//   tlv::PaneScreen screen = pane.Capture();
//   EXPECT_EQ(screen.Text(3, 5, 25), "LOADING TALVERIN.CFG FILE");
//   EXPECT_EQ(screen.At(1, 4).fg, tlv::kPaneWhite);
//   EXPECT_TRUE(pane.Cursor().visible);
//
// Every pane runs on its own tmux server (its own socket), with no status
// line, so the pane is the whole width x height terminal. The command runs
// under a small /bin/sh script that notes its exit status in a temporary
// directory and then sleeps, so the pane stays alive with the screen, the
// cursor and its visibility exactly as the command left them (a dead tmux
// pane no longer reports whether its cursor is shown). The script catches
// SIGINT and SIGQUIT with a handler, so the command itself gets them with
// their default action, as from a shell prompt. tmux's own `sh -c` is
// replaced by that script (exec), so no shell without the handler is left
// for Ctrl+\ to end.
//
// The command gets a clean environment: PATH, HOME, LANG, LC_ALL, TZ and the
// sanitizer options from the test process when they are set, TERM from tmux,
// then the variables given. Nothing else leaks in (NO_COLOR, TLV, TLVMNT_DRIVE_*).
//
// The destructor kills the server and removes the temporary directory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

extern char** environ;

namespace tlv {

// Colours as capture-pane reports them: -1 the terminal's default, 0 to 7
// the normal ANSI colours (SGR 30-37 / 40-47: black, red, green, yellow,
// blue, magenta, cyan, white), 8 to 15 the bright ones (SGR 90-97 /
// 100-107), 16 to 255 the indexed colours of SGR 38;5;n / 48;5;n.
inline constexpr int kPaneDefault = -1;
inline constexpr int kPaneBlack = 0;
inline constexpr int kPaneRed = 1;
inline constexpr int kPaneGreen = 2;
inline constexpr int kPaneYellow = 3;
inline constexpr int kPaneBlue = 4;
inline constexpr int kPaneMagenta = 5;
inline constexpr int kPaneCyan = 6;
inline constexpr int kPaneGrey = 7;  // ANSI white: the PC's light grey
inline constexpr int kPaneDarkGrey = 8;
inline constexpr int kPaneLightRed = 9;
inline constexpr int kPaneLightCyan = 14;
inline constexpr int kPaneWhite = 15;  // bright white

struct PaneCell {
  std::string text = " ";  // the UTF-8 glyph
  int fg = kPaneDefault;
  int bg = kPaneDefault;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// One capture of the pane: rows and columns count from 1.
struct PaneScreen {
  int width = 0;
  std::vector<std::vector<PaneCell>> rows;

  const PaneCell& At(int row, int column) const {
    return rows.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
  }
  // The glyphs of `count` cells from (row, column); the whole row by default.
  std::string Text(int row, int column = 1, int count = -1) const {
    std::string out;
    const auto& cells = rows.at(static_cast<std::size_t>(row - 1));
    const int last = count < 0 ? width : std::min(width, column + count - 1);
    for (int c = column; c <= last; ++c) out += cells[static_cast<std::size_t>(c - 1)].text;
    return out;
  }
  // Every row's text, numbered, for failure messages.
  std::string Dump() const {
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Appended piece by piece: g++ 12 warns (-Wrestrict) about "..." + a
      // temporary string here.
      out += r < 9 ? " " : "";
      out += std::to_string(r + 1);
      out += '|';
      out += Text(static_cast<int>(r) + 1);
      out += "|\n";
    }
    return out;
  }
  bool Contains(const std::string& text) const {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (Text(static_cast<int>(r) + 1).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// Turns `capture-pane -e -p` output into cells. The colours carry over from
// one line to the next, as tmux writes them; one code point is one cell.
inline PaneScreen ParsePaneCapture(const std::string& capture, int width, int height) {
  PaneScreen screen;
  screen.width = width;
  PaneCell pen;
  std::vector<PaneCell> row;
  auto endRow = [&] {
    row.resize(static_cast<std::size_t>(width));  // cells tmux left out are blank
    screen.rows.push_back(std::move(row));
    row.clear();
  };
  std::size_t i = 0;
  while (i < capture.size()) {
    const auto b = static_cast<unsigned char>(capture[i]);
    if (b == '\n') {
      endRow();
      ++i;
    } else if (b == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::size_t j = i + 2;
      std::vector<int> params;
      int value = 0;
      bool any = false;
      while (j < capture.size() &&
             ((capture[j] >= '0' && capture[j] <= '9') || capture[j] == ';')) {
        if (capture[j] == ';') {
          params.push_back(value);
          value = 0;
        } else {
          value = value * 10 + (capture[j] - '0');
        }
        any = true;
        ++j;
      }
      if (any) params.push_back(value);
      if (j < capture.size() && capture[j] == 'm') {
        if (params.empty()) params.push_back(0);
        for (std::size_t k = 0; k < params.size(); ++k) {
          const int p = params[k];
          if (p == 0) {
            pen = PaneCell{};
          } else if (p == 1) {
            pen.bold = true;
          } else if (p == 5) {
            pen.blink = true;
          } else if (p == 7) {
            pen.reverse = true;
          } else if (p == 22) {
            pen.bold = false;
          } else if (p == 25) {
            pen.blink = false;
          } else if (p == 27) {
            pen.reverse = false;
          } else if (p >= 30 && p <= 37) {
            pen.fg = p - 30;
          } else if (p >= 40 && p <= 47) {
            pen.bg = p - 40;
          } else if (p >= 90 && p <= 97) {
            pen.fg = p - 90 + 8;
          } else if (p >= 100 && p <= 107) {
            pen.bg = p - 100 + 8;
          } else if (p == 39) {
            pen.fg = kPaneDefault;
          } else if (p == 49) {
            pen.bg = kPaneDefault;
          } else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            (p == 38 ? pen.fg : pen.bg) = params[k + 2];
            k += 2;
          } else if ((p == 38 || p == 48) && k + 4 < params.size() && params[k + 1] == 2) {
            k += 4;  // direct colour: not used by this program
          }
        }
      }
      i = j + 1;
    } else {
      std::size_t size = 1;
      if (b >= 0xF0) {
        size = 4;
      } else if (b >= 0xE0) {
        size = 3;
      } else if (b >= 0xC0) {
        size = 2;
      }
      PaneCell cell = pen;
      cell.text = capture.substr(i, size);
      if (static_cast<int>(row.size()) < width) row.push_back(std::move(cell));
      i += size;
    }
  }
  if (!row.empty()) endRow();
  while (static_cast<int>(screen.rows.size()) < height) {
    screen.rows.emplace_back(static_cast<std::size_t>(width));
  }
  screen.rows.resize(static_cast<std::size_t>(height));
  return screen;
}

struct PaneCursor {
  int row = 0;  // from 1
  int column = 0;
  bool visible = false;
};

class TmuxPane {
 public:
  // Whether tmux can be run at all on this machine.
  static bool Available() {
    static const bool available = Run({"tmux", "-V"}).first == 0;
    return available;
  }

  // Starts argv (argv[0] is the program, found on PATH) in `directory` (the
  // test's working directory when empty) with `environment` added.
  explicit TmuxPane(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& environment = {},
                    std::string directory = "", int width = 80, int height = 25)
      : width_(width), height_(height) {
    static int count = 0;
    socket_ = "tlvmnt-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    if (directory.empty()) directory = std::filesystem::current_path().string();

    std::string command = "env -i TERM=\"$TERM\"";
    for (const char* name :
         {"PATH", "HOME", "LANG", "LC_ALL", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) {
        command += ' ';
        command += Quote(std::string(name) + "=" + value);
      }
    }
    for (const auto& [name, value] : environment) {
      command += ' ';
      command += Quote(name + "=" + value);
    }
    for (const std::string& arg : argv) {
      command += ' ';
      command += Quote(arg);
    }
    const std::string status = dir_ / "status";
    std::ofstream script(dir_ / "run.sh");
    script << "trap ':' INT QUIT\n"
           << "cd " << Quote(directory) << " || exit 127\n"
           << command << "\n"
           << "echo $? > " << Quote(status + ".part") << " && mv " << Quote(status + ".part") << " "
           << Quote(status) << "\n"
           << "exec sleep 100000\n";
    script.close();

    const auto [code, output] = Tmux({"set",
                                      "-g",
                                      "status",
                                      "off",
                                      ";",
                                      "set",
                                      "-g",
                                      "remain-on-exit",
                                      "on",
                                      ";",
                                      "set",
                                      "-g",
                                      "remain-on-exit-format",
                                      "",
                                      ";",
                                      "set",
                                      "-g",
                                      "default-shell",
                                      "/bin/sh",
                                      ";",
                                      "new-session",
                                      "-d",
                                      "-s",
                                      "pane",
                                      "-x",
                                      std::to_string(width),
                                      "-y",
                                      std::to_string(height),
                                      "exec /bin/sh " + Quote(dir_ / "run.sh")});
    if (code != 0) {
      error_ = "tmux did not start: " + output;
      return;
    }
    started_ = true;
  }

  ~TmuxPane() {
    if (started_) Tmux({"kill-server"});
  }

  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  // Whether the command has ended.
  bool Exited() const { return std::filesystem::exists(dir_ / "status"); }

  // Waits for the command to end and returns its exit status (128 + n after
  // signal n), or -1 when it is still running after `timeoutMillis`.
  int WaitForExit(long timeoutMillis = 10000) {
    if (!WaitUntil([&] { return Exited(); }, timeoutMillis)) return -1;
    std::ifstream in(dir_ / "status");
    int status = -1;
    in >> status;
    return status;
  }

  // Waits until `text` shows anywhere on the screen; false on timeout.
  bool WaitForText(const std::string& text, long timeoutMillis = 10000) {
    return WaitUntil([&] { return Capture().Contains(text); }, timeoutMillis);
  }

  // The screen as it is now.
  PaneScreen Capture() { return ParsePaneCapture(CaptureRaw(), width_, height_); }
  // The raw `capture-pane -e -p -N` output.
  std::string CaptureRaw() { return Tmux({"capture-pane", "-e", "-p", "-N", "-t", "pane"}).second; }

  PaneCursor Cursor() {
    std::istringstream in(
        Tmux({"display", "-p", "-t", "pane", "#{cursor_x} #{cursor_y} #{cursor_flag}"}).second);
    PaneCursor cursor;
    int x = -1, y = -1, flag = 0;
    if (in >> x >> y >> flag) {
      cursor.row = y + 1;
      cursor.column = x + 1;
      cursor.visible = flag != 0;
    }
    return cursor;
  }

  // Types `text` literally.
  void SendText(const std::string& text) { Tmux({"send-keys", "-t", "pane", "-l", text}); }
  // Sends tmux key names: "Enter", "C-c", "Escape", "F1" ...
  void SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "pane"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }

  // Runs a tmux command on this pane's server: exit code and standard output.
  std::pair<int, std::string> Tmux(const std::vector<std::string>& args) const {
    std::vector<std::string> full = {"tmux", "-L", socket_, "-f", "/dev/null"};
    full.insert(full.end(), args.begin(), args.end());
    return Run(full);
  }

  static void SleepMillis(long millis) {
    timespec rest{millis / 1000, (millis % 1000) * 1000000L};
    while (::nanosleep(&rest, &rest) != 0) {
    }
  }

  template <typename Condition>
  static bool WaitUntil(Condition condition, long timeoutMillis) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      SleepMillis(20);
    }
    return true;
  }

  // A word for /bin/sh.
  static std::string Quote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
      if (c == '\'') {
        out += "'\\''";
      } else {
        out += c;
      }
    }
    return out + "'";
  }

  // Runs argv (no shell); standard output and error are returned together.
  static std::pair<int, std::string> Run(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0) return {-1, "pipe failed"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The tmux client must not think it runs inside another tmux.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("TMUX=", 0) != 0) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fds[0], chunk, sizeof chunk)) != 0) {
      if (got > 0) output.append(chunk, static_cast<std::size_t>(got));
      if (got < 0 && errno != EINTR) break;
    }
    ::close(fds[0]);
    if (spawned != 0) return {-1, "cannot run " + argv[0]};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }

 private:
  int width_;
  int height_;
  std::string socket_;
  test::TempDir dir_;  // the script and the exit status
  bool started_ = false;
  std::string error_;
};

}  // namespace tlv

// Skips the test when tmux cannot run at all.
#define TLV_SKIP_WITHOUT_TMUX()                                                     \
  do {                                                                              \
    if (!::tlv::TmuxPane::Available()) {                                            \
      GTEST_SKIP() << "tmux cannot be run here; the real-terminal test is skipped"; \
    }                                                                               \
  } while (0)
