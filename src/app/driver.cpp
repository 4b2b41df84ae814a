// The run driver: the start-up screen, then the phases of the run in order,
// the three not-found stops and the normal end.
#include "app/driver.h"

#include "app/config.h"
#include "app/purge.h"
#include "app/run_state.h"
#include "app/user_scan.h"
#include "app/log_writer.h"
#include "runtime/failure.h"
#include "dos/file_access.h"
#include "dos/paths.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "runtime/services.h"

namespace tlv {

void DrawStartupScreen(Services& services, const RunState& state) {
  Screen& screen = services.screen;
  ClearScreen(screen);

  // Row 1: the title bar, white on blue.
  Locate(screen, 1, 1);
  SetColor(screen, kWhite, kBlue);
  PrintText(screen, Text(80, ' '));
  Locate(screen, 1, 4);
  PrintText(screen, state.programName + " " + state.versionText);
  TabTo(screen, 28);
  PrintText(screen, "Talverin Data Maintenance");
  TabTo(screen, 60);
  PrintLine(screen, "By: Dorn Vellacky");

  Locate(screen, 3, 5);
  SetColor(screen, kWhite, kBlack);
  PrintText(screen, "LOADING TALVERIN.CFG FILE");
}

namespace {

const Text kConfigurationNotFound = " *  TALVERIN.CFG NOT FOUND  * ";
const Text kUserFileNotFound = " *  USER.BBS FILE NOT FOUND  * ";
const Text kDataFileNotFound = " *  TALVERIN.DAT FILE NOT FOUND  * ";

// Ends the run because a file it needs is not there: a bell and the message
// in light red right after the status text, the message also logged once
// the log path is known (the user and data file stops), normal colours, every
// file closed, exit status 0.
[[noreturn]] void StopNotFound(Services& services, const RunState& state, const Text& message) {
  Screen& screen = services.screen;
  SetColor(screen, kLightRed, kBlack);
  PrintText(screen, "\a");
  PrintLine(screen, message);
  if (message == kConfigurationNotFound) {
    CloseAll(services);
    SetColor(screen, kLightGrey, kBlack);
  } else {
    WriteLogLine(services, state.log, message);
    SetColor(screen, kLightGrey, kBlack);
    CloseAll(services);
  }
  EndRun();
}

// A path counts as missing when it is empty or names no ordinary file.
bool IsMissing(Services& services, const Text& path) {
  return path.empty() || FindFirstName(services, path).empty();
}

// Clears `width` columns of row 3 from column 4 and shows `status` from
// column 5 in light cyan; what follows is printed in white.
void ShowStatus(Screen& screen, int width, const Text& status) {
  Locate(screen, 3, 4);
  PrintText(screen, Text(static_cast<std::size_t>(width), ' '));
  SetColor(screen, kLightCyan, kBlack);
  Locate(screen, 3, 5);
  PrintText(screen, status);
  SetColor(screen, kWhite, kBlack);
}

}  // namespace

void RunDriver(Services& services) {
  RunState state;
  Screen& screen = services.screen;

  DrawStartupScreen(services, state);
  if (!ReadConfiguration(services, state)) StopNotFound(services, state, kConfigurationNotFound);
  WriteLogLine(services, state.log, "Processing Talverin Data File");

  ShowStatus(screen, 76, "Scanning USER.BBS: ");
  if (IsMissing(services, state.userPath)) StopNotFound(services, state, kUserFileNotFound);
  // A user file that cannot be scanned (a record length of 0) stops the run
  // the same way, before the data file is opened.
  if (!ScanUserFile(services, state)) StopNotFound(services, state, kUserFileNotFound);

  ShowStatus(screen, 45, "Scanning TALVERIN.DAT: ");
  state.screenRow = 3;
  if (IsMissing(services, state.dataPath)) StopNotFound(services, state, kDataFileNotFound);
  PurgeDataFile(services, state);

  SetColor(screen, kLightGrey, kBlack);
  PrintLine(screen, Text());
  EndRun();
}

}  // namespace tlv
