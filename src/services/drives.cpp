// Placeholder until this module is built.
#include "services/drives.h"

#include "services/failure.h"
#include "services/services.h"

namespace tlv {
void PrepareDrives(Services&) {}
}  // namespace tlv
