// The run driver: the start-up screen, the phases in order, the stops.
#pragma once

namespace tlv {

struct Services;
struct RunState;
struct RunOptions;

// Draws the start-up screen (title bar and the loading line).
void DrawStartupScreen(Services& services, const RunState& state);

// The whole run after StartRun; ends through EndRun or FatalError.
[[noreturn]] void RunDriver(Services& services);
// The same with the program's options: a dry run, a limit on the drops.
[[noreturn]] void RunDriver(Services& services, const RunOptions& options);

}  // namespace tlv
