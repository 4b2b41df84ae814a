// The texts the program takes from its surroundings, read afresh at every call.
#pragma once

#include "runtime/text.h"

namespace tlv {

class Host;

// The arguments joined by single blanks, leading blanks skipped, a to z upper-cased.
Text CommandTail(Host& host);
// Exact case, first match; an empty name or one with a blank or "=": error 5.
Text EnvironmentValue(Host& host, const Text& name);
// MM-DD-YYYY.
Text DateText(Host& host);
// HH:MM:SS, rounded to the nearest second; 24:00:00 in the last half second.
Text TimeText(Host& host);

}  // namespace tlv
