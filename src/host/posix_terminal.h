// The process's own terminal: standard output and input, the controlling
// terminal for the prompt's key, and the interrupt keys.
#pragma once

#include "host/terminal.h"

namespace tlv {

Terminal& RealTerminal();

}  // namespace tlv
