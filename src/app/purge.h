// Dropping the entries of deleted users from TALVERIN.DAT, with a backup.
#pragma once

#include <cstdint>

namespace tlv {

struct Services;
struct RunState;
class NameMatcher;

// The verified-section entries of the data file (comments not counted) and
// how many of them a purge drops.
struct PurgeCount {
  std::uint64_t entries = 0;
  std::uint64_t dropped = 0;
};

// The purge, with a matcher of its own.
void PurgeDataFile(Services& services, RunState& state);

// The purge with the run's matcher. In a dry run (state.dryRun) the pass
// shows every name as the purge does, but no work file is made, nothing is
// logged and the data file is only read.
PurgeCount PurgeDataFile(Services& services, RunState& state, const NameMatcher& matcher);

// A read-only pass over the data file that shows nothing and logs nothing:
// what the purge would drop, by the same rules.
PurgeCount CountDroppedEntries(Services& services, const RunState& state,
                               const NameMatcher& matcher);

}  // namespace tlv
