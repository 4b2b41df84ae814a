// Collecting the user names from USER.BBS.
//
// USER.BBS is a file of fixed-length records with no header. Only two things
// in it matter here: each record starts with the user's name, ended by a byte
// 0, and the 162nd byte of the file holds the record length divided by 20.
#include "app/user_scan.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string_view>

#include "app/run_context.h"
#include "app/run_state.h"
#include "dos/file_access.h"
#include "runtime/failure.h"
#include "screen/screen.h"

namespace tlv {

namespace {

constexpr int kProbeLength = 240;
constexpr int kRecordLengthOffset = 161;  // the 162nd byte of the first record
constexpr int kRecordLengthUnit = 20;

// The name field of a record: up to and including its first byte 0; empty
// when the record holds none.
std::string_view NameOfRecord(std::string_view record) {
  const std::size_t end = record.find('\0');
  return end == std::string_view::npos ? std::string_view() : record.substr(0, end + 1);
}

// Room for the names of every record the file held when it was opened, at
// most kNameRoom bytes each: the list then grows in place instead of being
// copied to ever larger storage as it fills. Room no name takes is never
// touched, so it costs no memory; a file that grew only makes the list grow
// as before, and room that cannot be had is simply not made.
void ReserveNameList(RunState& state, std::int64_t records) {
  constexpr std::int64_t kNameRoom = 64;
  constexpr std::int64_t kMostRoom = std::int64_t{1} << 30;
  if (state.recordLength <= 0) return;
  const std::int64_t room = std::min<std::int64_t>(state.recordLength, kNameRoom) * records;
  try {
    state.userNames.reserve(static_cast<std::size_t>(std::min(room, kMostRoom)));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

bool ScanUserFile(RunContext& run, RunState& state, NameMatcher::TableAhead* tableAhead) {
  Screen& screen = run.screen;
  const int file = FreeFileNumber(run.dos);
  OpenFile(run.dos, state.userPath, file, FileMode::Binary, OpenOption::ReadOnly);

  Text probe(kProbeLength, '\0');
  ReadAt(run.dos, file, 1, probe);
  state.recordLength = static_cast<unsigned char>(probe[kRecordLengthOffset]) * kRecordLengthUnit;

  // A record length of 0 in a file that filled the whole probe would read
  // nothing at the same place for ever. Such a file is no user file we can
  // read: the caller stops as for a missing one, before the data file is
  // touched. (In a shorter file the single pass below reads nothing and ends.)
  if (state.recordLength == 0 && AtEnd(run.dos, file) == 0) {
    CloseFile(run.dos, file);
    return false;
  }

  const std::int64_t records =
      state.recordLength > 0 ? LengthAtOpen(run.dos, file) / state.recordLength + 1 : 0;
  ReserveNameList(state, records);
  // The table of whole names is sized once a sixteenth of the records is
  // read, for as many bytes a name as those held; it takes in the names
  // every so many records.
  constexpr std::int64_t kRecordsBetweenLooks = 4096;
  const std::int64_t sizedAt = std::max<std::int64_t>(records / 16, 1);
  std::int64_t read = 0;

  const Text blankField(36, ' ');
  // The record, where the file's block does not hold it whole: its storage
  // reused from record to record.
  Text record(static_cast<std::size_t>(state.recordLength), '\0');
  std::int64_t position = 1;
  do {
    // Beyond 2 GiB the 32-bit byte position no longer holds a position: the
    // read is refused as one below the first byte would be.
    if (position > std::numeric_limits<std::int32_t>::max()) FatalError(kErrBadRecordNumber);
    const std::string_view name =
        NameOfRecord(ReadAtView(run.dos, file, static_cast<std::int32_t>(position), record));

    Locate(screen, 3, 24);
    PrintText(screen, blankField);
    Locate(screen, 3, 24);
    PrintText(screen, name);

    // The table reads the list where it stands: it stops before the list
    // moves to larger storage.
    if (tableAhead != nullptr &&
        state.userNames.size() + name.size() > state.userNames.capacity()) {
      tableAhead->GiveUp();
    }
    state.userNames.append(name);
    ++read;
    if (tableAhead != nullptr && read == sizedAt) {
      const auto expected = static_cast<double>(state.userNames.size()) *
                            static_cast<double>(records) / static_cast<double>(read);
      tableAhead->Expect(static_cast<std::size_t>(expected * 17 / 16));
    } else if (tableAhead != nullptr && read % kRecordsBetweenLooks == 0) {
      tableAhead->Grown();
    }
    position += state.recordLength;
  } while (AtEnd(run.dos, file) == 0);

  CloseFile(run.dos, file);
  return true;
}

}  // namespace tlv
