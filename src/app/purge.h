// Dropping the entries of deleted users from TALVERIN.DAT, with a backup.
#pragma once

namespace tlv {

struct Services;
struct RunState;

void PurgeDataFile(Services& services, RunState& state);

}  // namespace tlv
