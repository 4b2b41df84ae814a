// What the run tells beside the design's screen.
#include "app/run_report.h"

#include <csignal>

#include "app/log_writer.h"
#include "app/run_state.h"
#include "dos/file_activity.h"
#include "dos/services.h"
#include "host/terminal.h"

namespace tlv {

void LogMessage(Services& services, RunState& state, const Text& message) {
  if (state.dryRun) return;
  FileActivity& activity = services.activity;
  const long failuresBefore = activity.failures;
  activity.failure.reset();
  WriteLogLine(services, state.log, message);
  if (activity.failures != failuresBefore && !state.logLossTold && !state.log.logPath.empty()) {
    state.logLossTold = true;
    std::string line = FailureLine(services, 0, activity.failure);
    const std::string prefix = "tlvmnt: ";
    line.insert(prefix.size(), "log line not written: ");
    AddErrorLine(services, line);
  }
  activity.failure.reset();
}

void TellFileStop(Services& services, const std::string& what, const Text& dosPath) {
  AddErrorLine(services, "tlvmnt: " + what + ": " + DescribeFile(services, dosPath));
}

std::string SignalName(int signal) {
  if (signal == SIGTERM) return "SIGTERM";
#ifdef SIGHUP
  if (signal == SIGHUP) return "SIGHUP";
#endif
  return "signal " + std::to_string(signal);
}

int EndingSignal(Services& services) {
  return services.terminal == nullptr ? 0 : services.terminal->EndingSignal();
}

}  // namespace tlv
