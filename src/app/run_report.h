// What the run tells beside its screen: log lines that know about
// dry runs and lost lines, and the lines on standard error for the stops.
#pragma once

#include <string>

#include "runtime/text.h"

namespace tlv {

struct RunContext;
struct RunState;

// Writes `message` as a log line, except in a dry run. A line that could
// not be written is told once per run on standard error, with what the
// file layer was doing; a run without a log path logs nothing and tells
// nothing.
void LogMessage(RunContext& run, RunState& state, const Text& message);

// Writes one line of the quiet run record on standard output: every byte as
// its glyph in UTF-8 (byte 0 a blank), trailing blanks cut, an LF at the end,
// so that no byte of a name reaches a terminal or a mail as a control code.
void WriteRecordLine(RunContext& run, const Text& line);

// Queues "tlvmnt: <what>: <the file>" for standard error, the file as its
// DOS path and the host path it resolves to.
void TellFileStop(RunContext& run, const std::string& what, const Text& dosPath);

// The name of a signal that tells the run to end ("SIGTERM").
std::string SignalName(int signal);

// The signal that told the run to end, 0 when none did.
int EndingSignal(RunContext& run);

}  // namespace tlv
