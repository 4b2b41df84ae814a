// Collecting the user names from USER.BBS.
#pragma once

#include "lib/name_matcher.h"

namespace tlv {

struct RunContext;
struct RunState;

// Fills state.userNames and state.recordLength. Returns false when the file
// cannot be scanned as a user file (a record length of 0 in a file of 240
// bytes or more): the driver then stops as for a missing user file. With
// `tableAhead`, the table of whole names is made from the names while they
// are read.
bool ScanUserFile(RunContext& run, RunState& state, NameMatcher::TableAhead* tableAhead = nullptr);

}  // namespace tlv
