// The activity log: one stamped line appended per call; never stops the run.
#pragma once

#include "runtime/text.h"

namespace tlv {

struct RunContext;

struct LogSettings {
  Text logPath;
  bool shortLogStyle = false;
};

// Appends "+ " + stamp + tag + message as one line. Runs in resume-next
// mode: a failing step is abandoned and the next one runs; nothing is shown.
void WriteLogLine(RunContext& run, const LogSettings& settings, const Text& message);

// "07 Mar 94  09:05:03" followed by byte 0: 20 characters.
Text FormatStamp(RunContext& run);
// 0 to 99 as two digits ("07"). Other numbers: the last two digits of the
// number, or for -9 to -1 the minus sign and the digit ("-7"): the last two
// characters of the number written after "00".
Text FormatTwoDigits(int n);

}  // namespace tlv
