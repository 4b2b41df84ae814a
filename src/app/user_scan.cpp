// Placeholder until this module is built.
#include "app/user_scan.h"

#include "services/failure.h"
#include "app/run_state.h"

namespace tlv {
bool ScanUserFile(Services&, RunState&) { return false; }
}  // namespace tlv
