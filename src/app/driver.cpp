// Placeholder until this module is built.
#include "app/driver.h"

#include "services/failure.h"
#include "app/run_state.h"
#include "services/services.h"

namespace tlv {
void DrawStartupScreen(Services&, const RunState&) {}
void RunDriver(Services&) { EndRun(); }
}  // namespace tlv
