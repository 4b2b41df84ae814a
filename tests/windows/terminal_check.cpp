// Drives the Windows console terminal from outside: the e2e test runs this
// program under wine (tests/windows_terminal_test.cpp).
//
//   terminal_check stream FILE   FILE's bytes through Write in uneven pieces,
//                                "stderr line\n" through WriteError
//   terminal_check console       the console's settings during and after a run
//   terminal_check key           the prompt's key: prints how long it waited
//   terminal_check interrupt     Ctrl+C swallowed during the run, fatal after
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/real_host.h"

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "terminal_check: %s\n", what.c_str());
  return 1;
}

void Say(tlv::Terminal& terminal, const std::string& text) {
  terminal.Write(text.data(), text.size());
  terminal.Flush();
}

int Stream(tlv::Terminal& terminal, const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(std::string("cannot read ") + path);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (terminal.StdoutIsTerminal()) return Fail("a redirected stdout taken for the console");
  terminal.IgnoreInterrupts();
  const std::size_t pieces[] = {1, 7, 4096, 70000, 3, 65536, 65535, 2};
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const std::size_t size = std::min(pieces[i % std::size(pieces)], bytes.size() - at);
    terminal.Write(bytes.data() + at, size);
    at += size;
  }
  terminal.RestoreInterrupts();
  terminal.Flush();
  const std::string line = "stderr line\n";
  terminal.WriteError(line.data(), line.size());
  return 0;
}

struct ConsoleSettings {
  DWORD outputMode = 0;
  DWORD inputMode = 0;
  UINT codePage = 0;
  CONSOLE_CURSOR_INFO cursor{};
};

ConsoleSettings Read() {
  ConsoleSettings now;
  GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &now.outputMode);
  GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &now.inputMode);
  now.codePage = GetConsoleOutputCP();
  GetConsoleCursorInfo(GetStdHandle(STD_OUTPUT_HANDLE), &now.cursor);
  return now;
}

std::string Differences(const ConsoleSettings& a, const ConsoleSettings& b) {
  std::string found;
  if (a.outputMode != b.outputMode) found += " output mode";
  if (a.inputMode != b.inputMode) found += " input mode";
  if (a.codePage != b.codePage) found += " code page";
  if (a.cursor.bVisible != b.cursor.bVisible || a.cursor.dwSize != b.cursor.dwSize) {
    found += " cursor";
  }
  return found;
}

int Console(tlv::Terminal& terminal) {
  if (!terminal.StdoutIsTerminal() || !terminal.StdinIsTerminal()) return Fail("no console");
  const ConsoleSettings before = Read();
  terminal.IgnoreInterrupts();
  const ConsoleSettings during = Read();
  if ((during.outputMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    return Fail("no virtual-terminal sequences during the run");
  }
  if (during.codePage != CP_UTF8) return Fail("not UTF-8 during the run");
  Say(terminal, "\x1b[?25l\x1b[1;37;44m\xe2\x95\x94\xe2\x95\x90 run \xe2\x96\x91\x1b[0m\r\n");
  terminal.RestoreInterrupts();
  const std::string changed = Differences(before, Read());
  if (!changed.empty()) return Fail("not restored after the run:" + changed);
  // Output after the run takes the run's settings again until the end.
  Say(terminal, "after\r\n");
  return 0;
}

int Key(tlv::Terminal& terminal) {
  const ConsoleSettings before = Read();
  terminal.IgnoreInterrupts();
  Say(terminal, "waiting\r\n");
  const std::uint64_t start = terminal.MonotonicMillis();
  terminal.AwaitKey();
  const std::uint64_t waited = terminal.MonotonicMillis() - start;
  terminal.RestoreInterrupts();
  const std::string changed = Differences(before, Read());
  if (!changed.empty()) return Fail("not restored after the key:" + changed);
  Say(terminal, "waited " + std::to_string(waited) + " ms\r\n");
  return 0;
}

// Ctrl+C and Ctrl+Break to every process of the console: swallowed during
// the run; after it, Ctrl+C ends the process before "not ended".
int Interrupt(tlv::Terminal& terminal) {
  terminal.IgnoreInterrupts();
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
  Sleep(500);
  Say(terminal, "survived\r\n");
  terminal.RestoreInterrupts();
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  Sleep(2000);
  Say(terminal, "not ended\r\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tlv::Terminal& terminal = tlv::RealTerminal();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "stream" && argc > 2) return Stream(terminal, argv[2]);
  if (mode == "console") return Console(terminal);
  if (mode == "key") return Key(terminal);
  if (mode == "interrupt") return Interrupt(terminal);
  return Fail("usage: terminal_check stream FILE | console | key | interrupt");
}
