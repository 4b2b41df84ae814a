// The real host and terminal of the process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace tlv {

// The host of this process, whose Arguments() are `arguments`.
std::unique_ptr<Host> MakePosixHost(std::vector<std::string> arguments);
// One such host without arguments, for the program's tools and tests.
Host& RealHost();

// What an errno value is in the seam's terms.
HostError HostErrorFromErrno(int error);

}  // namespace tlv
