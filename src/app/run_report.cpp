// What the run tells beside its screen.
#include "app/run_report.h"

#include <csignal>

#include "app/log_writer.h"
#include "app/run_context.h"
#include "app/run_state.h"
#include "dos/file_activity.h"
#include "host/terminal.h"
#include "lib/code_page_437.h"

namespace tlv {

// Only a failure of this one write counts: the failure record is cleared first and the failure
// counter is compared before and after, so an earlier failure is never told as a lost log line.
void LogMessage(RunContext& run, RunState& state, const Text& message) {
  if (state.dryRun) return;
  FileActivity& activity = run.dos.activity;
  const long failuresBefore = activity.failures;
  activity.failure.reset();
  WriteLogLine(run, state.log, message);
  if (activity.failures != failuresBefore && !state.logLossTold && !state.log.logPath.empty()) {
    state.logLossTold = true;
    std::string line = FailureLine(run.dos, 0, activity.failure);
    const std::string prefix = "tlvmnt: ";
    // The words go in at position 8, the length of "tlvmnt: ", so they follow the prefix the
    // failure line is taken to begin with.
    line.insert(prefix.size(), "log line not written: ");
    AddErrorLine(run.dos, line);
  }
  // Cleared again so that no later caller finds the failure of this log write.
  activity.failure.reset();
}

void WriteRecordLine(RunContext& run, const Text& line) {
  if (run.terminal == nullptr) return;
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  std::string text;
  // Room for the trimmed bytes, a quarter more for glyphs that take several UTF-8 bytes, and the
  // LF: 40 bytes reserve 51.
  text.reserve(end + end / 4 + 1);
  for (std::size_t i = 0; i < end; ++i) text += GlyphUtf8(static_cast<std::uint8_t>(line[i]));
  text += '\n';
  run.terminal->Write(text.data(), text.size());
}

void TellFileStop(RunContext& run, const std::string& what, const Text& dosPath) {
  AddErrorLine(run.dos, "tlvmnt: " + what + ": " + DescribeFile(run.dos, dosPath));
}

// A signal with no name here comes back as its number, 2 as "signal 2".
std::string SignalName(int signal) {
  if (signal == SIGTERM) return "SIGTERM";
#ifdef SIGHUP
  if (signal == SIGHUP) return "SIGHUP";
#endif
  return "signal " + std::to_string(signal);
}

int EndingSignal(RunContext& run) {
  return run.terminal == nullptr ? 0 : run.terminal->EndingSignal();
}

}  // namespace tlv
