// The process's own console on Windows: standard output and input, the
// console for the prompt's key, and the interrupt keys.
#pragma once

#include "host/terminal.h"

namespace tlv {

Terminal& RealTerminal();

}  // namespace tlv
