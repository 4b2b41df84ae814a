// The console renderer: mirrors the screen's cells on an ANSI terminal.
//
// The cell model marks the rows it changes; the renderer keeps what it sent
// last (ScreenRenderer::drawn) and sends only the cells that differ, each
// placed with a cursor move where the previous one does not leave the cursor,
// with a select-graphic-rendition sequence when the colour changes and the
// cell's code page 437 glyph in UTF-8. Frames go out at most once per
// Screen::kFrameMillis; the final state is always drawn. Nothing is sent
// before the first frame, and nothing in stream mode.
#pragma once

#include "screen/screen.h"

namespace tlv {

// Console mode with a terminal: the only case in which anything is drawn.
bool Renders(const Screen& screen);

// The cell model's notes of what it changed: row `row`, or rows first to last.
void MarkRow(Screen& screen, int row);
void MarkRows(Screen& screen, int first, int last);

// After an operation: a frame when something waits and the last frame is at
// least one frame interval old.
void DrawIfDue(Screen& screen);

// A bell for the terminal, sent after what was printed before it: at once
// unless a bell went out less than a frame interval ago (then with the next
// frame, merged with it).
void RingBell(Screen& screen);

// Every change not yet drawn, sent now regardless of the frame interval.
void DrawPending(Screen& screen);

// The end of console output: the final state drawn, the cursor shown again at
// the print position, colours, automatic wrap and cursor as they were before
// the first frame. Nothing when nothing was ever drawn.
void RestoreTerminal(Screen& screen);

}  // namespace tlv
