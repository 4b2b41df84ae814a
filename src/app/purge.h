// Dropping the entries of deleted users from TALVERIN.DAT, with a backup.
#pragma once

#include <cstdint>

#include "app/options.h"

namespace tlv {

struct RunContext;
struct RunState;
class NameMatcher;

// The verified-section entries of the data file (comments not counted) and
// how many of them a purge drops.
struct PurgeCount {
  std::uint64_t entries = 0;
  std::uint64_t dropped = 0;
  // The purge dropped more than its limit allows: nothing was changed.
  bool overLimit = false;
  // The run was told to end by this signal before the swap began: the pass
  // stopped, the work file is gone and nothing was changed. 0 otherwise.
  int endingSignal = 0;
};

// The purge, with a matcher of its own.
void PurgeDataFile(RunContext& run, RunState& state);

// The purge with the run's matcher. In a dry run (state.dryRun) the pass
// shows every name as the purge does, but no work file is made, nothing is
// logged and the data file is only read. With a `limit`, a purge whose own
// count goes over it deletes its work file and changes nothing (overLimit):
// entries added since an earlier count cannot slip past it.
PurgeCount PurgeDataFile(RunContext& run, RunState& state, NameMatcher& matcher,
                         const DropLimit* limit = nullptr);

// A read-only pass over the data file that shows nothing and logs nothing:
// what the purge would drop, by the same rules.
PurgeCount CountDroppedEntries(RunContext& run, const RunState& state, NameMatcher& matcher);

}  // namespace tlv
