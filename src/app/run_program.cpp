// The start and the end of every run: interrupt keys, console flags, the
// failure report, closing the files, the prompt and the exit status.
#include "app/run_program.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "app/run_report.h"
#include "app/system_texts.h"
#include "dos/drives.h"
#include "dos/file_access.h"
#include "dos/file_activity.h"
#include "dos/services.h"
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
bool TerminalFitsScreen(Services& services) {
  if (!services.terminal->PlacesCursor()) return false;
  int columns = 0;
  int rows = 0;
  return !services.terminal->WindowSize(columns, rows) ||
         (columns >= kConsoleColumns && rows >= kConsoleRows);
}

void ConnectScreen(Services& services) {
  const bool fits = services.stdoutIsConsole && TerminalFitsScreen(services);
  StartScreenFor(services.screen, services.terminal, services.stdoutIsConsole, fits);
}

// A failure can come before the screen is connected (while the drives are
// prepared); the report still has to reach standard output.
void EnsureScreen(Services& services) {
  if (services.screen.terminal == nullptr && services.terminal != nullptr) {
    ConnectScreen(services);
  }
}

// The failure report on standard output, and on standard error the line
// that names what the file layer was doing.
void ReportFailure(Services& services, ErrorNumber number) {
  EnsureScreen(services);
  WriteReport(services.screen, FailureReport(number, ReportAddress(number)));
  AddErrorLine(services, FailureLine(services, number, services.activity.failure));
  services.activity.failure.reset();
}

// The lines for standard error, after everything on standard output.
void WriteErrorLines(Services& services) {
  if (services.terminal == nullptr) return;
  for (const std::string& line : services.activity.errorLines) {
    const std::string text = line + "\n";
    services.terminal->WriteError(text.data(), text.size());
  }
  services.activity.errorLines.clear();
}

// Runs `step`; a failure inside it is reported and its number returned, 0
// when the step ended normally or through EndRun.
template <typename Step>
ErrorNumber RunCaught(Services& services, Step step) {
  ErrorNumber failure = 0;
  try {
    step();
  } catch (const FatalErrorSignal& signal) {
    failure = signal.number() == 0 ? kErrInternal : signal.number();
  } catch (const EndRunSignal&) {
  } catch (const std::bad_alloc&) {
    failure = kErrOutOfMemory;
  } catch (...) {
    failure = kErrInternal;
  }
  if (failure != 0) ReportFailure(services, failure);
  return failure;
}

// Closes every open file, its buffered output written first. A close that
// fails is reported like any failure and the closing starts again with the
// files left; the file layer drops a record whose close failed, so every
// round makes progress. Should a round leave the table as it was, the files
// left are let go without their buffered output, so this always finishes.
bool CloseEveryFile(Services& services) {
  bool failed = false;
  while (!services.files.open.empty()) {
    const std::size_t before = services.files.open.size();
    if (RunCaught(services, [&] { CloseAll(services); }) != 0) failed = true;
    if (!services.files.open.empty() && services.files.open.size() >= before) {
      for (const auto& [number, record] : services.files.open) {
        if (record.handle >= 0 && services.host != nullptr) {
          services.host->Close(record.handle);
        }
      }
      services.files.open.clear();
    }
  }
  return failed;
}

}  // namespace

void StartRun(Services& services) {
  if (services.terminal == nullptr) FatalError(kErrInternal);
  services.terminal->IgnoreInterrupts();
  services.stdinIsConsole = services.terminal->StdinIsTerminal();
  services.stdoutIsConsole = services.terminal->StdoutIsTerminal();
  if (services.host == nullptr) FatalError(kErrInternal);
  {
    static const Text kNoPath;
    const FileActivityScope activity(services, FileVerb::PreparingDrives, kNoPath);
    PrepareDrives(services);
  }
  services.screen.noColor = !EnvironmentValue(*services.host, "NO_COLOR").empty();
  ConnectScreen(services);
}

int RunProgram(Services& services, const std::function<void(Services&)>& logic) {
  // Every host call of the run goes through an observer that keeps the errno
  // of the last failed one, for the line on standard error.
  Host* const host = services.host;
  std::unique_ptr<Host> observer;
  if (host != nullptr) {
    observer = MakeObservingHost(*host, services.activity);
    services.host = observer.get();
  }

  bool failed = RunCaught(services, [&] {
                  StartRun(services);
                  logic(services);
                }) != 0;

  if (CloseEveryFile(services)) failed = true;
  ReleaseHeldFiles(services);

  // A run told to end (SIGTERM, SIGHUP) where it did not stop by itself
  // (its swap had begun, or it was past its passes) has finished what it
  // had begun, and ends now: without waiting for a key, with 128 + the
  // signal's number, unless it failed.
  const int signal = EndingSignal(services);
  if (signal != 0 && !failed && services.exitStatus < 128) {
    services.exitStatus = 128 + signal;
    AddErrorLine(services, "tlvmnt: ended by " + SignalName(signal) +
                               "; what the run had begun was finished first");
  }
  // The quiet run record is for runs nobody watches: no prompt either.
  if (failed && signal == 0 && services.stdinIsConsole && services.stdoutIsConsole &&
      !services.screen.quiet) {
    WriteReport(services.screen, "\r\nHit any key to return to system");
    services.terminal->AwaitKey();
    WriteReport(services.screen, "\r\n");
  }

  if (services.screen.terminal != nullptr) FinishScreen(services.screen);
  if (services.terminal != nullptr) {
    services.terminal->RestoreInterrupts();
    services.terminal->Flush();
  }
  WriteErrorLines(services);
  services.host = host;
  return failed ? kFailureStatus : services.exitStatus;
}

}  // namespace tlv
