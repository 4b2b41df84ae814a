// Placeholder until this module is built.
#include "app/purge.h"

#include "services/failure.h"

namespace tlv {
void PurgeDataFile(Services&, RunState&) {}
}  // namespace tlv
