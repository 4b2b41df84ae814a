// The activity log: one stamped line appended per call; never stops the run.
#pragma once

#include "runtime/text.h"

namespace tlv {

struct Services;

struct LogSettings {
  Text logPath;
  int shortLogStyle = 0;  // 1: the short style
};

// Appends "+ " + stamp + tag + message as one line. Runs in resume-next
// mode: a failing step is abandoned and the next one runs; nothing is shown.
void WriteLogLine(Services& services, const LogSettings& settings, const Text& message);

// "07 Mar 94  09:05:03" followed by byte 0: 20 characters.
Text FormatStamp(Services& services);
// The last two characters of "00" + the digits of n.
Text FormatTwoDigits(int n);

}  // namespace tlv
