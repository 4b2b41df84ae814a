// Finding and reading TALVERIN.CFG.
#pragma once

#include "runtime/text.h"

namespace tlv {

struct Services;
struct RunState;

// The path of TALVERIN.CFG from the command tail and TLV.
Text ConfigurationPath(Services& services);

// Locates and reads the configuration into `state`. Returns false when the
// file is not found (the driver then stops); other failures end the run.
bool ReadConfiguration(Services& services, RunState& state);

}  // namespace tlv
