// Placeholder until this module is built.
#include "services/screen.h"

#include "services/failure.h"

namespace tlv {
// Only the terminal and the stream flag are set; streamColumn and every other field keep their
// values, and the calls below change nothing.
void StartScreen(Screen& s, Terminal* t, bool stream) { s.terminal = t; s.streamMode = stream; }
void ClearScreen(Screen&) {}
void SetColor(Screen&, int, int) {}
void Locate(Screen&, int, int) {}
void PrintText(Screen&, const Text&) {}
void PrintLine(Screen&, const Text&) {}
void TabTo(Screen&, int) {}
void WriteReport(Screen&, const Text&) {}
void FinishScreen(Screen&) {}
}  // namespace tlv
