// Dropping the entries of deleted users from TALVERIN.DAT, with a backup.
//
// The data file is copied line by line into the work file TALVERIN.TMP. Every
// line up to and including the first one that holds "[VERIF" is the head and
// is copied as it is; after it, an entry whose name (columns 13 to 48) occurs
// nowhere in the user-name list is left out, shown and logged, unless it is a
// comment (";" first). If anything was left out, the old file is kept as
// TALVERIN.BAK and the work file takes its place; otherwise the work file is
// deleted and the data file stays as it was.
#include "app/purge.h"

#include <string_view>

#include "lib/name_matcher.h"
#include "app/run_state.h"
#include "app/log_writer.h"
#include "runtime/failure.h"
#include "dos/file_access.h"
#include "dos/paths.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "runtime/services.h"

namespace tlv {

namespace {

constexpr int kNameColumn = 28;
constexpr int kPurgedColumn = 65;
constexpr int kNameFirst = 13;  // columns 13 to 48 hold the name
constexpr int kNameWidth = 36;
constexpr int kLastRow = Screen::kHeight;  // 25
const Text kVerifiedMarker = "[VERIF";
const Text kPurgedMark = " (purged)";

// The path with the extension of its file name (the text after the last "."
// of the last component) replaced by `extension`. A dot in a directory name
// is never taken; a file name without a dot gets one.
Text WithExtension(const Text& path, const Text& extension) {
  const std::size_t separator = path.find_last_of("\\/:");
  const std::size_t nameStart = separator == Text::npos ? 0 : separator + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == Text::npos || dot < nameStart) return path + "." + extension;
  return path.substr(0, dot + 1) + extension;
}

// The name of a verified-section line: columns 13 to 48 (fewer if the line
// is shorter; none if it has fewer than 13), blanks removed at the end and
// then at the start. A view into the line, so that no copy is made on the way.
std::string_view NameViewOfLine(std::string_view line) {
  if (line.size() < kNameFirst) return {};
  std::string_view name = line.substr(kNameFirst - 1, kNameWidth);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  return name;
}

Text NameOfLine(const Text& line) { return Text(NameViewOfLine(line)); }

// What the log quotes of a dropped line: everything up to and including its
// first blank; nothing when it has none.
Text LeadingField(const Text& line) {
  const long blank = Search(line, " ");
  return blank == 0 ? Text() : FirstChars(line, blank);
}

// The console list of dropped names runs from row 3 down, one row per
// dropped entry, and row 25 is the last row that can hold one. When the next
// name would need row 26, the view (rows 1 to 24) is scrolled up by one with
// a line end on its last row, the dropped entry shown on row 25 (which never
// scrolls) is drawn again on row 24 as it was, and row 25 takes the next
// name. So the newest dropped names stay visible, in their order, however
// many there are; the files and the log do not depend on any of this. In
// stream mode there is no console to scroll and positioning writes nothing,
// so only the row is held at 25 there.
void MakeRoomForNextName(Services& services, RunState& state, const Text& lastDropped) {
  Screen& screen = services.screen;
  state.screenRow = kLastRow;
  if (screen.streamMode) return;
  Locate(screen, kLastRow - 1, 1);
  PrintLine(screen, Text());
  SetColor(screen, kWhite, kBlack);
  Locate(screen, kLastRow - 1, kNameColumn);
  PrintText(screen, lastDropped);
  SetColor(screen, kLightRed, kBlack);
  Locate(screen, kLastRow - 1, kPurgedColumn);
  PrintText(screen, kPurgedMark);
}

}  // namespace

void PurgeDataFile(Services& services, RunState& state) {
  Screen& screen = services.screen;

  // The data file is this run's until the run ends: a second run on it
  // stops here, before it has changed anything. When the data file is a
  // symbolic link, the work file is written beside the file it names.
  const Text workPath = WithExtension(state.dataPath, "TMP");
  HoldForUpdate(services, state.dataPath);
  PlaceBesideFinalFile(services, state.dataPath, workPath);

  // Preparation: a work file left over by an interrupted run goes first.
  if (!FindFirstName(services, workPath).empty()) DeleteFile(services, workPath);
  const int workFile = FreeFileNumber(services);
  OpenFile(services, workPath, workFile, FileMode::Output);
  const int dataFile = FreeFileNumber(services);
  OpenFile(services, state.dataPath, dataFile, FileMode::Input);

  // The list is searched once per verified line; the matcher is built once.
  const NameMatcher matcher(state.userNames);
  const Text blankField(50, ' ');
  Text lastDropped;

  // An empty data file (no byte, or a byte 26 first) has no line to read: it
  // counts as current and goes through the completion below unchanged.
  if (AtEnd(services, dataFile) == 0) {
    do {
      const Text line = ReadLine(services, dataFile);
      // The next entry's name is looked up while this line is handled, so
      // that its place in the matcher's table is in the cache by then.
      std::string_view next;
      if (state.inVerifiedSection && PeekBufferedLine(services, dataFile, &next)) {
        matcher.Prefetch(NameViewOfLine(next));
      }
      if (!state.inVerifiedSection) {
        WriteLine(services, workFile, line);
      } else {
        const Text name = NameOfLine(line);
        if (state.screenRow > kLastRow) MakeRoomForNextName(services, state, lastDropped);
        Locate(screen, state.screenRow, kNameColumn);
        PrintText(screen, blankField);
        SetColor(screen, kWhite, kBlack);
        Locate(screen, state.screenRow, kNameColumn);
        PrintText(screen, name);

        // An entry whose name is found stays, and so does a comment.
        const bool stays = matcher.Contains(name) || FirstChars(line, 1) == ";";
        if (stays) {
          WriteLine(services, workFile, line);
        } else {
          SetColor(screen, kLightRed, kBlack);
          Locate(screen, state.screenRow, kPurgedColumn);
          PrintText(screen, kPurgedMark);
          const Text message = JoinAll({"User: ", name, " @ ", LeadingField(line), " (Purged)"});
          WriteLogLine(services, state.log, message);
          state.screenRow += 1;
          state.droppedAny = true;
          lastDropped = name;
        }
      }
      if (Search(line, kVerifiedMarker) != 0) state.inVerifiedSection = true;
    } while (AtEnd(services, dataFile) == 0);
  }

  // Completion.
  const FileIdentity asRead = IdentityAsRead(services, dataFile);
  CloseAll(services);
  if (state.droppedAny) {
    // An entry that another program added meanwhile is never swapped away:
    // the work is given up and the next run purges the file with it.
    if (!IsUnchangedSinceRead(services, state.dataPath, asRead)) {
      DeleteFile(services, workPath);
      FatalError(kErrPermissionDenied);
    }
    const Text backupPath = WithExtension(state.dataPath, "BAK");
    if (!FindFirstName(services, backupPath).empty()) DeleteFile(services, backupPath);
    WriteLogLine(services, state.log, "BackingUp   TALVERIN.DAT  as  TALVERIN.BAK");
    // The old file becomes the backup and the work file the data file, with
    // TALVERIN.DAT present at every moment (hard link, then one atomic rename).
    ReplaceKeepingBackup(services, state.dataPath, workPath, backupPath, asRead);
  } else {
    WriteLogLine(services, state.log, "TALVERIN.DAT Data File is Current");
    DeleteFile(services, workPath);
  }
}

}  // namespace tlv
