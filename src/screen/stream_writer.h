// Stream mode of the screen: what is printed goes to standard output as the
// bytes it is, with a CR LF for every line end (bytes 10 and 13 included).
// Positioning and colours write nothing; the only state is the stream column,
// kept the way a teletype would count it (tabs to the next multiple of eight
// plus one, bytes 10 to 13 back to column 1, never past column 255), so that
// a text that does not fit on the rest of the row starts on the next one as
// on the console.
#pragma once

#include <string_view>

#include "runtime/text.h"
#include "screen/screen.h"

namespace tlv {

// A text printed at the stream column.
void StreamPrint(Screen& screen, std::string_view text);
// CR LF, back to column 1.
void StreamLineEnd(Screen& screen);
// Blanks up to `target` (1 to 80), after a line end when it lies behind.
void StreamTabTo(Screen& screen, int target);
// The failure report and the end-of-run prompt: the bytes unchanged, flushed.
void StreamReport(Screen& screen, const Text& bytes);
// The end of the run: a text line not yet ended is written, all flushed.
void FinishStream(Screen& screen);

}  // namespace tlv
