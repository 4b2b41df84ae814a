// The process's own console on Windows: buffered standard output, the
// interrupt keys, the end-of-run key and a monotonic clock.
//
// Standard output is the console when GetConsoleMode accepts its handle. The
// screen is drawn there with virtual-terminal sequences in UTF-8, so a run
// turns those on and puts the console back as it found it at every end: the
// output and input modes, the output code page and the cursor. Anything else
// (a file, a pipe, NUL) gets the bytes as they are, with no line-end
// translation.
#include "host/real_host.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iterator>
#include <vector>

namespace tlv {

namespace {

constexpr std::size_t kOutputBufferSize = 64 * 1024;
constexpr DWORD kKeyPauseMillis = 150;
// After the key, events that follow within this time belong to it or were
// typed with it; they are read and dropped.
constexpr DWORD kKeyTailMillis = 20;
constexpr int kKeyTailLimit = 256;
// How long the handler of a closed console lets the run end before it lets
// the system end the process; the system gives 5 seconds, then ends it
// anyway.
constexpr DWORD kClosingWaitMillis = 10000;
// The console takes large writes in pieces (older consoles refuse a single
// write much beyond 64 KiB); files and pipes take them whole.
constexpr std::size_t kConsolePiece = 16 * 1024;
constexpr std::size_t kStreamPiece = std::size_t{1} << 30;
// The code page of the DOS texts, for a console that cannot take the
// virtual-terminal sequences and so gets the plain stream.
constexpr UINT kDosCodePage = 437;

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Writes everything; output that cannot be written is dropped. A console
// gets pieces that end on a whole UTF-8 character.
void WriteAll(HANDLE handle, bool console, const char* data, std::size_t size) {
  const std::size_t limit = console ? kConsolePiece : kStreamPiece;
  while (size > 0) {
    std::size_t piece = std::min(size, limit);
    if (console && piece < size) {
      std::size_t start = piece;
      while (start > 0 && (static_cast<unsigned char>(data[start]) & 0xC0u) == 0x80u) --start;
      if (start > 0) piece = start;
    }
    DWORD written = 0;
    if (WriteFile(handle, data, static_cast<DWORD>(piece), &written, nullptr) == 0 ||
        written == 0) {
      return;
    }
    data += written;
    size -= std::min<std::size_t>(written, size);
  }
}

// A slim reader-writer lock held for a scope.
class Locked {
 public:
  explicit Locked(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~Locked() { ReleaseSRWLockExclusive(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  SRWLOCK& lock_;
};

// The console as the run found it, and whether the run's settings are in
// force. The control handler runs on a thread of its own, so this lives
// outside the terminal object, under a lock that needs no destruction.
struct ConsoleKeeper {
  SRWLOCK lock = SRWLOCK_INIT;
  HANDLE output = nullptr;
  HANDLE input = nullptr;
  bool outputIsConsole = false;
  bool virtualTerminal = false;  // the console takes the sequences
  bool engaged = false;          // the run's settings are in force
  bool ending = false;           // the process is ending by a control event
  DWORD outputMode = 0;
  UINT outputCodePage = 0;
  bool cursorSaved = false;
  CONSOLE_CURSOR_INFO cursor{};
  bool inputSaved = false;
  DWORD inputMode = 0;
  std::atomic<bool> interruptsIgnored{false};
  // Ctrl+Break or a closed console during the run: SIGTERM's number.
  std::atomic<int> endingSignal{0};
};
ConsoleKeeper keeper;

// Saves the console's state and sets the run's: virtual-terminal sequences
// and UTF-8, or, where the console has no sequences, the DOS code page for
// the plain stream. The lock is held.
void EngageLocked() {
  if (keeper.engaged || keeper.ending) return;
  if (keeper.outputIsConsole && GetConsoleMode(keeper.output, &keeper.outputMode) != 0) {
    keeper.outputCodePage = GetConsoleOutputCP();
    keeper.cursorSaved = GetConsoleCursorInfo(keeper.output, &keeper.cursor) != 0;
    if (keeper.virtualTerminal) {
      SetConsoleMode(keeper.output, keeper.outputMode | ENABLE_PROCESSED_OUTPUT |
                                        ENABLE_VIRTUAL_TERMINAL_PROCESSING);
      SetConsoleOutputCP(CP_UTF8);
    } else {
      SetConsoleOutputCP(kDosCodePage);
    }
  }
  keeper.inputSaved = keeper.input != nullptr && keeper.input != INVALID_HANDLE_VALUE &&
                      GetConsoleMode(keeper.input, &keeper.inputMode) != 0;
  keeper.engaged = true;
}

// Puts back what EngageLocked saved. The lock is held.
void ReleaseLocked() {
  if (!keeper.engaged) return;
  if (keeper.outputIsConsole) {
    SetConsoleMode(keeper.output, keeper.outputMode);
    if (keeper.outputCodePage != 0) SetConsoleOutputCP(keeper.outputCodePage);
    if (keeper.cursorSaved) SetConsoleCursorInfo(keeper.output, &keeper.cursor);
  }
  if (keeper.inputSaved) SetConsoleMode(keeper.input, keeper.inputMode);
  keeper.cursorSaved = false;
  keeper.inputSaved = false;
  keeper.engaged = false;
}

// While the run ignores the interrupt keys, Ctrl+C is swallowed, and
// Ctrl+Break and a closed console tell the run to end, as SIGTERM does
// elsewhere: the run ends at its next safe point and puts the console back
// itself. For a closed console the system ends the process once this handler
// returns (or its own time limit passes), so the handler gives the run that
// time; the process ends when the run does. Outside the run, the process is
// about to end: colours, wrapping and the cursor come back first, then the
// saved modes and code page, and the next handler (the system's) ends it.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (keeper.interruptsIgnored.load()) {
    if (event == CTRL_C_EVENT) return TRUE;
    int none = 0;
    keeper.endingSignal.compare_exchange_strong(none, SIGTERM);
    if (event == CTRL_BREAK_EVENT) return TRUE;
    Sleep(kClosingWaitMillis);
  }
  const Locked locked(keeper.lock);
  if (keeper.engaged && keeper.virtualTerminal) {
    static const char kCursorBack[] = "\x1b[0m\x1b[?7h\x1b[?25h";
    WriteAll(keeper.output, true, kCursorBack, sizeof kCursorBack - 1);
  }
  ReleaseLocked();
  keeper.ending = true;
  return FALSE;
}

// A key that a DOS program would have seen: a key going down that is not a
// shift key on its own.
bool IsKeyPress(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0) return false;
  switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return false;
    default:
      return true;
  }
}

// Puts the console's input mode back when it goes out of scope.
class InputModeRestorer {
 public:
  InputModeRestorer(HANDLE input, DWORD saved) : input_(input), saved_(saved) {}
  ~InputModeRestorer() { SetConsoleMode(input_, saved_); }
  InputModeRestorer(const InputModeRestorer&) = delete;
  InputModeRestorer& operator=(const InputModeRestorer&) = delete;

 private:
  HANDLE input_;
  DWORD saved_;
};

class WindowsTerminal : public Terminal {
 public:
  WindowsTerminal() {
    buffer_.reserve(kOutputBufferSize);
    const Locked locked(keeper.lock);
    keeper.output = GetStdHandle(STD_OUTPUT_HANDLE);
    keeper.input = GetStdHandle(STD_INPUT_HANDLE);
    keeper.outputIsConsole = IsConsole(keeper.output);
    // Whether this console takes the sequences (Windows 10 and later): asked
    // once by turning them on and back off.
    DWORD mode = 0;
    if (keeper.outputIsConsole && GetConsoleMode(keeper.output, &mode) != 0) {
      keeper.virtualTerminal =
          SetConsoleMode(keeper.output,
                         mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
      SetConsoleMode(keeper.output, mode);
    }
    handlerInstalled_ = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
  }

  ~WindowsTerminal() override {
    Flush();
    RestoreInterrupts();
    {
      const Locked locked(keeper.lock);
      ReleaseLocked();
    }
    if (handlerInstalled_) SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  }

  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;

  // The screen is drawn only on a console that takes the sequences; an older
  // console gets the plain stream, in the DOS code page.
  bool StdoutIsTerminal() override { return keeper.outputIsConsole && keeper.virtualTerminal; }
  bool StdinIsTerminal() override { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

  // The console window (not its scroll-back buffer) is what the screen must fit.
  bool WindowSize(int& columns, int& rows) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!keeper.outputIsConsole || GetConsoleScreenBufferInfo(keeper.output, &info) == 0) {
      return false;
    }
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return columns > 0 && rows > 0;
  }

  void Write(const char* data, std::size_t size) override {
    if (buffer_.size() + size > kOutputBufferSize) {
      Flush();
      if (size >= kOutputBufferSize) {
        WriteOut(data, size);
        return;
      }
    }
    buffer_.insert(buffer_.end(), data, data + size);
  }

  void WriteError(const char* data, std::size_t size) override {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    WriteAll(error, IsConsole(error), data, size);
  }

  void Flush() override {
    if (buffer_.empty()) return;
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  // From here to RestoreInterrupts, Ctrl+C and Ctrl+Break do nothing and the
  // console has the run's settings.
  void IgnoreInterrupts() override {
    keeper.interruptsIgnored.store(true);
    const Locked locked(keeper.lock);
    EngageLocked();
  }

  void RestoreInterrupts() override {
    Flush();  // what was drawn is drawn with the run's settings
    {
      const Locked locked(keeper.lock);
      ReleaseLocked();
    }
    keeper.interruptsIgnored.store(false);
  }

  int EndingSignal() override { return keeper.endingSignal.load(); }

  void AwaitKey() override {
    Flush();
    if (EndingSignal() != 0) return;
    Sleep(kKeyPauseMillis);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD before = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &before) == 0) {
      return;  // no keyboard to wait for
    }
    FlushConsoleInputBuffer(input);  // keys typed before the prompt
    const InputModeRestorer restore(input, before);

    // One key event at a time, no echo, Ctrl+C delivered as a key.
    const DWORD raw = before & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                   ENABLE_ECHO_INPUT);
    if (SetConsoleMode(input, raw) == 0) return;

    INPUT_RECORD record{};
    do {
      // Looked at between short waits: Ctrl+Break ends the wait too.
      const DWORD waited = WaitForSingleObject(input, kKeyTailMillis);
      if (EndingSignal() != 0) return;
      if (waited == WAIT_TIMEOUT) continue;
      if (waited != WAIT_OBJECT_0) return;
      DWORD got = 0;
      if (ReadConsoleInputW(input, &record, 1, &got) == 0 || got == 0) return;
    } while (!IsKeyPress(record));

    // Whatever else is waiting: the key's release, further keys.
    INPUT_RECORD rest[64];
    for (int round = 0; round < kKeyTailLimit; ++round) {
      if (WaitForSingleObject(input, kKeyTailMillis) != WAIT_OBJECT_0) break;
      DWORD got = 0;
      if (ReadConsoleInputW(input, rest, static_cast<DWORD>(std::size(rest)), &got) == 0 ||
          got == 0) {
        break;
      }
    }
    FlushConsoleInputBuffer(input);
  }

  std::uint64_t MonotonicMillis() override { return GetTickCount64(); }

 private:
  // Console output waits for a control event that is restoring the console,
  // and brings the run's settings back should they have been put back early.
  void WriteOut(const char* data, std::size_t size) {
    if (!keeper.outputIsConsole) {
      WriteAll(keeper.output, false, data, size);
      return;
    }
    const Locked locked(keeper.lock);
    if (keeper.ending) return;
    EngageLocked();
    WriteAll(keeper.output, true, data, size);
  }

  std::vector<char> buffer_;
  bool handlerInstalled_ = false;
};

}  // namespace

Terminal& RealTerminal() {
  static WindowsTerminal terminal;
  return terminal;
}

}  // namespace tlv
