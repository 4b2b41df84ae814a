// The start and the end of every run: interrupt keys, console flags, the
// failure report, closing the files, the prompt and the exit status.
#include "app/run_program.h"

#include <cstdint>
#include <exception>
#include <new>

#include "app/run_context.h"
#include "app/run_report.h"
#include "app/system_texts.h"
#include "dos/drives.h"
#include "dos/file_access.h"
#include "dos/file_activity.h"
#include "dos/file_hold.h"
#include "runtime/failure.h"
#include "screen/screen.h"

namespace tlv {

namespace {

constexpr int kFailureStatus = 255;

// The place shown after " at address ". It only has to identify the failure
// and stay the same from run to run: a fixed segment, the error number as offset.
constexpr std::uint32_t kReportSegment = 0x1A2Bu;

std::uint32_t ReportAddress(ErrorNumber number) {
  return (kReportSegment << 16) | static_cast<std::uint32_t>(number);
}

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 25;

// Whether the terminal on standard output can take the 80 x 25 screen: one
// that places the cursor and is big enough (a size the terminal does not
// tell is taken to fit). Every "(purged)" mark must stay readable, so any
// other terminal gets text lines.
bool TerminalFitsScreen(RunContext& run) {
  if (!run.terminal->PlacesCursor()) return false;
  int columns = 0;
  int rows = 0;
  return !run.terminal->WindowSize(columns, rows) ||
         (columns >= kConsoleColumns && rows >= kConsoleRows);
}

void ConnectScreen(RunContext& run) {
  const bool fits = run.stdoutIsConsole && TerminalFitsScreen(run);
  StartScreenFor(run.screen, run.terminal, run.stdoutIsConsole, fits);
}

// A failure can come before the screen is connected (while the drives are
// prepared); the report still has to reach standard output.
void EnsureScreen(RunContext& run) {
  if (run.screen.terminal == nullptr && run.terminal != nullptr) {
    ConnectScreen(run);
  }
}

// The failure report on standard output, and on standard error the line
// that names what the file layer was doing.
void ReportFailure(RunContext& run, ErrorNumber number) {
  EnsureScreen(run);
  WriteReport(run.screen, FailureReport(number, ReportAddress(number)));
  AddErrorLine(run.dos, FailureLine(run.dos, number, run.dos.activity.failure));
  run.dos.activity.failure.reset();
}

// The lines for standard error, after everything on standard output.
void WriteErrorLines(RunContext& run) {
  if (run.terminal == nullptr) return;
  for (const std::string& line : run.dos.activity.errorLines) {
    const std::string text = line + "\n";
    run.terminal->WriteError(text.data(), text.size());
  }
  run.dos.activity.errorLines.clear();
}

// Runs `step`; a failure inside it is reported and its number returned, 0
// when the step ended normally.
template <typename Step>
ErrorNumber RunCaught(RunContext& run, Step step) {
  ErrorNumber failure = 0;
  try {
    step();
  } catch (const FatalErrorSignal& signal) {
    failure = signal.number() == 0 ? kErrInternal : signal.number();
  } catch (const std::bad_alloc&) {
    failure = kErrOutOfMemory;
  } catch (...) {
    failure = kErrInternal;
  }
  if (failure != 0) ReportFailure(run, failure);
  return failure;
}

// Closes every open file, its buffered output written first. A close that
// fails is reported like any failure and the closing starts again with the
// files left; the file layer drops a record whose close failed, so every
// round makes progress. Should a round leave the table as it was, the files
// left are let go without their buffered output, so this always finishes.
bool CloseEveryFile(RunContext& run) {
  bool failed = false;
  while (!run.dos.files.open.empty()) {
    const std::size_t before = run.dos.files.open.size();
    if (RunCaught(run, [&] { CloseAll(run.dos); }) != 0) failed = true;
    if (!run.dos.files.open.empty() && run.dos.files.open.size() >= before) {
      for (const auto& [number, record] : run.dos.files.open) {
        if (record.handle >= 0 && run.dos.host != nullptr) {
          run.dos.host->Close(record.handle);
        }
      }
      run.dos.files.open.clear();
    }
  }
  return failed;
}

}  // namespace

void StartRun(RunContext& run) {
  if (run.terminal == nullptr) FatalError(kErrInternal);
  run.terminal->IgnoreInterrupts();
  run.stdinIsConsole = run.terminal->StdinIsTerminal();
  run.stdoutIsConsole = run.terminal->StdoutIsTerminal();
  if (run.dos.host == nullptr) FatalError(kErrInternal);
  {
    static const Text kNoPath;
    const FileOperation activity(run.dos, FileVerb::PreparingDrives, kNoPath);
    PrepareDrives(run.dos);
  }
  run.screen.noColor = !EnvironmentValue(*run.dos.host, "NO_COLOR").empty();
  ConnectScreen(run);
}

int RunProgram(RunContext& run, const std::function<int(RunContext&)>& logic) {
  int status = 0;
  bool failed = RunCaught(run, [&] {
                  StartRun(run);
                  status = logic(run);
                }) != 0;

  if (CloseEveryFile(run)) failed = true;
  ReleaseHeldFiles(run.dos);

  // A run told to end (SIGTERM, SIGHUP) where it did not stop by itself
  // (its swap had begun, or it was past its passes) has finished what it
  // had begun, and ends now: without waiting for a key, with 128 + the
  // signal's number, unless it failed.
  const int signal = EndingSignal(run);
  if (signal != 0 && !failed && status < 128) {
    status = 128 + signal;
    AddErrorLine(run.dos, "tlvmnt: ended by " + SignalName(signal) +
                              "; what the run had begun was finished first");
  }
  // The quiet run record is for runs nobody watches: no prompt either.
  if (failed && signal == 0 && run.stdinIsConsole && run.stdoutIsConsole && !run.screen.quiet) {
    WriteReport(run.screen, "\r\nHit any key to return to system");
    run.terminal->AwaitKey();
    WriteReport(run.screen, "\r\n");
  }

  if (run.screen.terminal != nullptr) FinishScreen(run.screen);
  if (run.terminal != nullptr) {
    run.terminal->RestoreInterrupts();
    run.terminal->Flush();
  }
  WriteErrorLines(run);
  return failed ? kFailureStatus : status;
}

}  // namespace tlv
