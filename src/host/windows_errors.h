// Windows' error codes in the seam's terms.
#pragma once

#include "host/host.h"

namespace tlv {

// What a Windows error code (GetLastError) is in the seam's terms.
HostError HostErrorFromWindows(unsigned long error);

}  // namespace tlv
