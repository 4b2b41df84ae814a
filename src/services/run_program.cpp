// Placeholder until this module is built.
#include "services/run_program.h"

#include "services/failure.h"
#include "services/services.h"

namespace tlv {
void StartRun(Services&) {}
int RunProgram(Services& services, const std::function<void(Services&)>& logic) {
  try {
    logic(services);
  } catch (const FatalErrorSignal&) {
    return 255;
  } catch (const EndRunSignal&) {
  }
  return 0;
}
}  // namespace tlv
