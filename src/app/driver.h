// The run driver: the start-up screen, the phases in order, the stops.
#pragma once

namespace tlv {

struct RunContext;
struct RunState;

// Draws the start-up screen (title bar and the loading line).
void DrawStartupScreen(RunContext& run, const RunState& state);

// The whole run after StartRun, with the run's options; returns the exit
// status (0; 3 when a purge was stopped over its limit; 4 for a strict run
// that found a file missing; 128 + the signal's number when told to end).
// A failure ends it through FatalError.
int RunDriver(RunContext& run);

}  // namespace tlv
