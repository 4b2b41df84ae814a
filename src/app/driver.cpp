// The run driver: the start-up screen, then the phases of the run in order,
// the three not-found stops and the normal end.
#include "app/driver.h"

#include <string>

#include "app/config.h"
#include "app/log_writer.h"
#include "app/options.h"
#include "app/purge.h"
#include "app/run_context.h"
#include "app/run_report.h"
#include "app/run_state.h"
#include "app/user_scan.h"
#include "dos/file_access.h"
#include "dos/file_activity.h"
#include "dos/file_hold.h"
#include "dos/paths.h"
#include "dos/superuser_run.h"
#include "lib/name_matcher.h"
#include "runtime/failure.h"
#include "screen/colours.h"
#include "screen/screen.h"

namespace tlv {

void DrawStartupScreen(RunContext& run, const RunState& state) {
  Screen& screen = run.screen;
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
constexpr int kPurgeStoppedStatus = 3;
constexpr int kStrictNotFoundStatus = 4;
// A run told to end by a signal ends with 128 + the signal's number.
constexpr int kSignalStatusBase = 128;

// Ends the run because a file it needs is not there: a bell and the message
// in light red right after the status text, the message also logged once
// the log path is known (the user and data file stops), normal colours, every
// file closed, exit status 0 (4 when the run is strict: a scheduler then
// sees a run that did nothing).
int StopNotFound(RunContext& run, RunState& state, const Text& message) {
  Screen& screen = run.screen;
  SetColor(screen, kLightRed, kBlack);
  PrintText(screen, "\a");
  PrintLine(screen, message);
  if (message == kConfigurationNotFound) {
    CloseAll(run.dos);
    SetColor(screen, kLightGrey, kBlack);
  } else {
    LogMessage(run, state, message);
    SetColor(screen, kLightGrey, kBlack);
    CloseAll(run.dos);
  }
  return state.strict ? kStrictNotFoundStatus : 0;
}

std::string Decimal(std::uint64_t n) { return std::to_string(n); }

// "212 of 4180 entries would be purged, over the limit of 50".
std::string OverLimitText(const PurgeCount& count, const DropLimit& limit) {
  return Decimal(count.dropped) + " of " + Decimal(count.entries) +
         " entries would be purged, over the limit of " + limit.Text();
}

// Ends the run because the purge would drop more entries than the operator
// allows: the message in light red on the row below the status line, also
// logged, normal colours, every file closed, exit status 3. No file has been
// changed.
int StopOverLimit(RunContext& run, RunState& state, const std::string& what) {
  AddErrorLine(run.dos,
               "tlvmnt: purge of " + DescribeFile(run.dos, state.dataPath) + " stopped: " + what);
  const Text message = "Purge stopped: " + what;
  Screen& screen = run.screen;
  SetColor(screen, kLightRed, kBlack);
  PrintLine(screen, Text());
  PrintLine(screen, message);
  if (screen.quiet) WriteRecordLine(run, message);
  LogMessage(run, state, message);
  SetColor(screen, kLightGrey, kBlack);
  CloseAll(run.dos);
  return kPurgeStoppedStatus;
}

// Where a stop comes from, on standard error: the path that was looked for,
// or the configuration line that would have named it.
void TellMissing(RunContext& run, const Text& fileName, const Text& path, const char* keyword) {
  if (path.empty()) {
    AddErrorLine(run.dos, "tlvmnt: " + fileName + " not found: no " + keyword + " line in " +
                              DescribeFile(run.dos, ConfigurationPath(run)));
  } else {
    TellFileStop(run, fileName + " not found", path);
  }
}

// A path counts as missing when it is empty or names no ordinary file.
bool IsMissing(RunContext& run, const Text& path) {
  return path.empty() || FindFirstName(run.dos, path).empty();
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

int RunDriver(RunContext& run) {
  const RunOptions& options = run.options;
  RunState state;
  state.dryRun = options.dryRun;
  state.strict = options.strict;
  Screen& screen = run.screen;
  if (options.quiet) {
    SilenceScreen(screen);
    // The run record: each dropped entry as its log line names it.
    state.onDropped = [&run](const Text& name, const Text& leadingField) {
      WriteRecordLine(run, name + " @ " + leadingField);
    };
  }

  DrawStartupScreen(run, state);
  if (!ReadConfiguration(run, state)) {
    TellFileStop(run, "TALVERIN.CFG not found", ConfigurationPath(run));
    return StopNotFound(run, state, kConfigurationNotFound);
  }
  // A run that stays root touches nothing where another user could have
  // planted a link: checked before the first file is opened after the
  // configuration.
  CheckDirectoriesOfSuperuserRun(run.dos, {state.userPath, state.dataPath, state.log.logPath});
  // One run at a time: a second run finds the first one's hold on the data
  // file here, before it reads the user file.
  if (!state.dryRun) HoldForUpdateIfPresent(run.dos, state.dataPath);
  LogMessage(run, state, "Processing Talverin Data File");

  ShowStatus(screen, 76, "Scanning USER.BBS: ");
  if (IsMissing(run, state.userPath)) {
    TellMissing(run, "USER.BBS", state.userPath, "LASTUSER");
    return StopNotFound(run, state, kUserFileNotFound);
  }
  // A user file that cannot be scanned (a record length of 0) stops the run
  // the same way, before the data file is opened.
  // The table of whole user names is made on the side while the names are
  // read.
  NameMatcher::TableAhead tableAhead(state.userNames);
  if (!ScanUserFile(run, state, &tableAhead)) {
    TellFileStop(run, "USER.BBS cannot be read (record length 0)", state.userPath);
    return StopNotFound(run, state, kUserFileNotFound);
  }

  ShowStatus(screen, 45, "Scanning TALVERIN.DAT: ");
  state.screenRow = 3;
  if (IsMissing(run, state.dataPath)) {
    TellMissing(run, "TALVERIN.DAT", state.dataPath, "TLVLOG");
    return StopNotFound(run, state, kDataFileNotFound);
  }

  // The list is searched once per verified line. With a limit, the purge
  // counts before it shows or makes anything, and counts again before the
  // swap.
  NameMatcher matcher(state.userNames, tableAhead);
  const PurgeCount count =
      PurgeDataFile(run, state, matcher, options.maxDrop ? &*options.maxDrop : nullptr);
  if (count.endingSignal != 0) return kSignalStatusBase + count.endingSignal;
  if (count.overLimit) return StopOverLimit(run, state, OverLimitText(count, *options.maxDrop));

  SetColor(screen, kLightGrey, kBlack);
  PrintLine(screen, Text());
  const std::string counted = Decimal(count.dropped) + " of " + Decimal(count.entries);
  if (state.dryRun) {
    PrintLine(screen, "Dry run: " + counted + " entries would be purged; nothing was changed.");
  }
  if (screen.quiet) {
    if (state.dryRun) {
      WriteRecordLine(run,
                      "Dry run: " + counted + " entries would be purged; nothing was changed.");
    } else if (count.dropped > 0) {
      WriteRecordLine(run, "Purged: " + counted + " entries; the old file is TALVERIN.BAK.");
    } else {
      WriteRecordLine(run, "Current: none of " + Decimal(count.entries) +
                               " entries purged; nothing was changed.");
    }
  }
  return 0;
}

}  // namespace tlv
