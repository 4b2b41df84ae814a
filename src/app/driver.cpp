// The run driver: the start-up screen, then the phases of the run in order,
// and the normal end.
#include "app/driver.h"

#include "app/run_state.h"
#include "services/failure.h"
#include "services/screen.h"
#include "services/services.h"

namespace tlv {

void DrawStartupScreen(Services& services, const RunState& state) {
  Screen& screen = services.screen;
  ClearScreen(screen);

  // Row 1: the title bar, white on blue.
  Locate(screen, 1, 1);
  SetColor(screen, 15, 1);
  PrintText(screen, Text(80, ' '));
  Locate(screen, 1, 4);
  PrintText(screen, state.programName + " " + state.versionText);
  TabTo(screen, 28);
  PrintText(screen, "Talverin Data Maintenance");
  TabTo(screen, 60);
  PrintLine(screen, "By: Dorn Vellacky");

  Locate(screen, 3, 5);
  SetColor(screen, 15, 0);
  PrintText(screen, "LOADING TALVERIN.CFG FILE");
}

void RunDriver(Services& services) {
  RunState state;
  DrawStartupScreen(services, state);

  // Normal end.
  SetColor(services.screen, 7, 0);
  PrintLine(services.screen, "");
  EndRun();
}

}  // namespace tlv
