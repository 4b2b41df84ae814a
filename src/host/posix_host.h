// The real host and terminal of the process.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "host/terminal.h"

namespace tlv {

// The real host answers Arguments() with what main hands it here.
void SetProcessArguments(std::vector<std::string> arguments);
Host& RealHost();
Terminal& RealTerminal();

}  // namespace tlv
