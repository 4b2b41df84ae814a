// Placeholder until this module is built.
#include "services/posix_host.h"

#include "services/failure.h"

namespace tlv {
Terminal& RealTerminal() {
  static MemoryTerminal terminal;
  return terminal;
}
}  // namespace tlv
