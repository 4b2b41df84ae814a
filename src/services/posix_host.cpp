// Placeholder until this module is built.
#include "services/posix_host.h"

#include "services/failure.h"

namespace tlv {
void SetProcessArguments(std::vector<std::string>) {}
Host& RealHost() { FatalError(kErrInternal); }
}  // namespace tlv
