// The start and the end of every run.
#pragma once

#include <functional>

namespace tlv {

struct Services;

// Interrupt keys off, console flags, drives, screen prepared. Prints nothing.
void StartRun(Services& services);

// StartRun, then `logic`; catches the end of the run (EndRun or FatalError)
// once, writes the failure report, runs the end sequence (close every file,
// the prompt when a person watches, terminal restored, interrupt keys back)
// and returns the exit status: 0, or 255 after a failure.
int RunProgram(Services& services, const std::function<void(Services&)>& logic);

}  // namespace tlv
