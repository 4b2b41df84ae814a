// The maintenance run's steps on a BBS in a temporary directory mapped as
// drive C:, through a host with a fixed clock and environment, with helpers
// to read back screen rows. The files themselves come from bbs_builder.h.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/run_context.h"
#include "app/run_program.h"
#include "app/run_state.h"
#include "host/real_host.h"
#include "runtime/failure.h"
#include "screen/screen.h"
#include "support/bbs_builder.h"
#include "support/fault_host.h"
#include "support/files.h"
#include "support/memory_terminal.h"

namespace tlv::test {

// A BBS under drive C: in a temporary directory, with a fixed clock
// (7 March 1994, 09:05:03) and the files of one run in C:\BBS.
struct TestBbs {
  TempDir dir;
  FaultInjectingHost host{RealHost()};
  MemoryTerminal terminal;
  RunContext run;
  RunState state;

  // `console`: the terminal is a console, so the screen model is drawn;
  // otherwise stream mode, with the printed bytes in terminal.output.
  explicit TestBbs(bool console = false) {
    host.SetEnvironment({"TLVMNT_DRIVE_C=" + dir.path()});
    host.SetWorkingDirectory(dir.path());
    LocalTime now;
    now.year = 1994;
    now.month = 3;
    now.day = 7;
    now.hour = 9;
    now.minute = 5;
    now.second = 3;
    host.SetNow(now);
    terminal.stdoutIsTerminal = console;
    run.dos.host = &host;
    run.terminal = &terminal;
    std::filesystem::create_directories(dir.At("BBS"));
    state.log.logPath = "C:\\BBS\\BBS.LOG";
    state.log.shortLogStyle = true;
    state.dataPath = "C:\\BBS\\TALVERIN.DAT";
    state.userPath = "C:\\BBS\\USER.BBS";
  }

  std::string Path(const std::string& relative) const { return dir.At(relative); }

  // A new run on the same tree: a fresh run context and run state (the paths and
  // log settings kept), no faults, nothing printed yet.
  void Restart() {
    host.ClearFaults();
    terminal.output.clear();
    run = RunContext{};
    run.dos.host = &host;
    run.terminal = &terminal;
    RunState next;
    next.log = state.log;
    next.dataPath = state.dataPath;
    next.userPath = state.userPath;
    state = next;
  }

  // Runs `phase` as the program runs its logic (start, then the phase, then
  // the normal end) and returns the exit status: 0, or 255 after a failure,
  // whose report is then in terminal.output.
  int Run(const std::function<void(RunContext&, RunState&)>& phase) {
    return RunProgram(run, [&](RunContext& s) {
      phase(s, state);
      return 0;
    });
  }

  // The 80 bytes of a screen row.
  std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= Screen::kWidth; ++column) {
      text.push_back(static_cast<char>(CellAt(run.screen, row, column).byte));
    }
    return text;
  }
  int Attribute(int row, int column) { return CellAt(run.screen, row, column).attribute; }
};

// The short-style log line for 09:05:03, as TestBbs's clock gives it.
inline std::string ShortLogLine(const std::string& message) {
  return "+  9:05:03  TlvMnt:  " + message + "\r\n";
}

}  // namespace tlv::test
