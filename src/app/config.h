// Finding and reading TALVERIN.CFG.
#pragma once

#include "runtime/text.h"

namespace tlv {

struct RunContext;
struct RunState;

// The path of TALVERIN.CFG from the command tail and TLV.
Text ConfigurationPath(RunContext& run);

// Locates and reads the configuration into `state`. Returns false when the
// file is not found (the driver then stops); other failures end the run.
bool ReadConfiguration(RunContext& run, RunState& state);

}  // namespace tlv
