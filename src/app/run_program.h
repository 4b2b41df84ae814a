// The start and the end of every run.
#pragma once

#include <functional>

namespace tlv {

struct RunContext;

// Interrupt keys off, console flags, drives, screen prepared. Prints nothing.
void StartRun(RunContext& run);

// StartRun, then `logic`, which returns the run's exit status; catches a
// failure (FatalError) once, writes the failure report, runs the end
// sequence (close every file, the prompt when a person watches, terminal
// restored, interrupt keys back) and returns the exit status: `logic`'s,
// 255 after a failure, or 128 + the signal's number for a run told to end
// that finished what it had begun.
int RunProgram(RunContext& run, const std::function<int(RunContext&)>& logic);

}  // namespace tlv
