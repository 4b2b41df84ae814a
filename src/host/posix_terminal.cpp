// The process's own terminal: buffered standard output, the interrupt keys,
// the end-of-run key and a monotonic clock.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "host/real_host.h"

namespace tlv {

namespace {

constexpr std::size_t kOutputBufferSize = 64 * 1024;
constexpr long kKeyPauseMillis = 150;
// After the key, bytes that follow within this time belong to it (the rest
// of an escape sequence) or were typed with it; they are read and dropped.
constexpr int kKeyTailMillis = 20;
constexpr int kKeyTailLimit = 256;

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, 1000) <= 0) return;
    } else {
      return;  // output that cannot be written is dropped
    }
  }
}

void SleepMillis(long millis) {
  timespec rest{millis / 1000, (millis % 1000) * 1000000L};
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

int SetTerminalModes(int fd, const termios& modes) {
  int result;
  do {
    result = ::tcsetattr(fd, TCSANOW, &modes);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Puts the terminal modes back when it goes out of scope.
class ModesRestorer {
 public:
  ModesRestorer(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  ~ModesRestorer() { SetTerminalModes(fd_, saved_); }
  ModesRestorer(const ModesRestorer&) = delete;
  ModesRestorer& operator=(const ModesRestorer&) = delete;

 private:
  int fd_;
  termios saved_;
};

// SIGTERM and SIGHUP during the run are noted, nothing more (only that is
// safe inside a handler): the run looks at the note where it can end
// cleanly, and puts the terminal back on its way out.
volatile sig_atomic_t endingSignal = 0;
const int kEndingSignals[] = {SIGTERM, SIGHUP};

void NoteEndingSignal(int signal) {
  if (endingSignal == 0) endingSignal = signal;
}

class PosixTerminal : public Terminal {
 public:
  PosixTerminal() {
    buffer_.reserve(kOutputBufferSize);
    // A reader that left the pipe on standard output makes a write fail, as
    // any screen write may, and the run goes on to its end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
  }
  ~PosixTerminal() override {
    Flush();
    RestoreInterrupts();
  }

  bool StdoutIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }
  bool StdinIsTerminal() override { return ::isatty(STDIN_FILENO) == 1; }

  bool PlacesCursor() override {
    const char* term = std::getenv("TERM");
    return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
  }

  // A pseudo-terminal that was never given a size reports 0 x 0: unknown.
  bool WindowSize(int& columns, int& rows) override {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
      return false;
    }
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
  }

  void Write(const char* data, std::size_t size) override {
    if (buffer_.size() + size > kOutputBufferSize) {
      Flush();
      if (size >= kOutputBufferSize) {
        WriteAll(STDOUT_FILENO, data, size);
        return;
      }
    }
    buffer_.insert(buffer_.end(), data, data + size);
  }

  void WriteError(const char* data, std::size_t size) override {
    WriteAll(STDERR_FILENO, data, size);
  }

  void Flush() override {
    if (buffer_.empty()) return;
    WriteAll(STDOUT_FILENO, buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  // Ctrl+C and Ctrl+\ are ignored. On a terminal, typed keys are not echoed
  // either (an echoed "^C" or letter would land in the middle of the drawn
  // screen), and the interrupt keys do not flush the pending output.
  void IgnoreInterrupts() override {
    if (interruptsIgnored_) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInterrupt_);
    ::sigaction(SIGQUIT, &ignore, &oldQuit_);
    interruptsIgnored_ = true;

    keyboardFd_ = ::isatty(STDIN_FILENO) == 1    ? STDIN_FILENO
                  : ::isatty(STDOUT_FILENO) == 1 ? STDOUT_FILENO
                                                 : -1;
    if (keyboardFd_ >= 0 && ::tcgetattr(keyboardFd_, &savedModes_) == 0) {
      termios quiet = savedModes_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= NOFLSH;
      modesSaved_ = SetTerminalModes(keyboardFd_, quiet) == 0;
    }

    // A process that is told to end finishes what it must and leaves the
    // terminal as it found it; a signal that was ignored when the run began
    // stays ignored. Without SA_RESTART, a wait for the key ends at once.
    struct sigaction noting {};
    noting.sa_handler = NoteEndingSignal;
    sigemptyset(&noting.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &oldEnding_[i]);
      endingHandled_[i] = oldEnding_[i].sa_handler == SIG_DFL;
      if (endingHandled_[i]) ::sigaction(kEndingSignals[i], &noting, nullptr);
    }
  }

  void RestoreInterrupts() override {
    if (!interruptsIgnored_) return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      if (endingHandled_[i]) ::sigaction(kEndingSignals[i], &oldEnding_[i], nullptr);
      endingHandled_[i] = false;
    }
    if (modesSaved_) {
      SetTerminalModes(keyboardFd_, savedModes_);
      modesSaved_ = false;
    }
    ::sigaction(SIGINT, &oldInterrupt_, nullptr);
    ::sigaction(SIGQUIT, &oldQuit_, nullptr);
    interruptsIgnored_ = false;
  }

  int EndingSignal() override { return endingSignal; }

  void AwaitKey() override {
    Flush();
    if (endingSignal != 0) return;
    SleepMillis(kKeyPauseMillis);
    termios before;
    if (::tcgetattr(STDIN_FILENO, &before) != 0) return;  // no keyboard to wait for
    ::tcflush(STDIN_FILENO, TCIFLUSH);                    // keys typed before the prompt
    ModesRestorer restore(STDIN_FILENO, before);

    // Raw input: one byte at a time, no echo, the interrupt and flow-control
    // keys delivered as keys. Output processing stays as it was.
    termios raw = before;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (SetTerminalModes(STDIN_FILENO, raw) != 0) return;

    char byte;
    ssize_t got;
    do {
      got = ::read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR && endingSignal == 0);
    if (got <= 0) return;

    // Whatever else is waiting: the rest of an extended key, further keys.
    raw.c_cc[VMIN] = 0;
    if (SetTerminalModes(STDIN_FILENO, raw) != 0) return;
    char rest[64];
    for (int round = 0; round < kKeyTailLimit; ++round) {
      pollfd ready{STDIN_FILENO, POLLIN, 0};
      int waiting = ::poll(&ready, 1, kKeyTailMillis);
      if (waiting < 0 && errno == EINTR) continue;
      if (waiting <= 0) break;
      if (::read(STDIN_FILENO, rest, sizeof rest) <= 0) break;
    }
    ::tcflush(STDIN_FILENO, TCIFLUSH);
  }

  std::uint64_t MonotonicMillis() override {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  }

 private:
  std::vector<char> buffer_;
  bool interruptsIgnored_ = false;
  struct sigaction oldInterrupt_ {};
  struct sigaction oldQuit_ {};
  struct sigaction oldEnding_[std::size(kEndingSignals)]{};
  bool endingHandled_[std::size(kEndingSignals)]{};
  int keyboardFd_ = -1;
  bool modesSaved_ = false;
  termios savedModes_{};
};

}  // namespace

Terminal& RealTerminal() {
  static PosixTerminal terminal;
  return terminal;
}

}  // namespace tlv
