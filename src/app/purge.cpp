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

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/log_writer.h"
#include "app/run_context.h"
#include "app/run_report.h"
#include "app/run_state.h"
#include "dos/file_access.h"
#include "dos/file_activity.h"
#include "dos/file_hold.h"
#include "dos/paths.h"
#include "dos/replace.h"
#include "lib/huge_pages.h"
#include "lib/name_matcher.h"
#include "runtime/failure.h"
#include "screen/colours.h"
#include "screen/screen.h"

namespace tlv {

namespace {

constexpr int kNameColumn = 28;
constexpr int kPurgedColumn = 65;
constexpr int kNameFirst = 13;  // columns 13 to 48 hold the name
constexpr int kNameWidth = 36;
constexpr int kLastRow = Screen::kHeight;  // 25
constexpr std::string_view kVerifiedMarker = "[VERIF";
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
  // The columns after a name are mostly blanks: eight at a time first.
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  while (name.size() >= 8) {
    std::uint64_t last;
    std::memcpy(&last, name.data() + name.size() - 8, sizeof last);
    if (last != kBlanks) break;
    name.remove_suffix(8);
  }
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  return name;
}

// The line that opens the verified section, and every one after it that
// holds the marker too.
bool HoldsVerifiedMarker(std::string_view line) {
  return line.find(kVerifiedMarker) != std::string_view::npos;
}

// A verified-section line that starts with ";".
bool IsComment(std::string_view line) { return !line.empty() && line.front() == ';'; }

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
void MakeRoomForNextName(RunContext& run, RunState& state, const Text& lastDropped) {
  Screen& screen = run.screen;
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

// Stops a run that was told to end (SIGTERM, SIGHUP) by `signal` before its
// swap began: the files close, the work file (`workPath`, empty when there
// is none) goes, nothing else changes, and the log and standard error say
// so. Dropped entries logged so far stay logged.
void EndInterrupted(RunContext& run, const RunState& state, const Text& workPath, int signal) {
  // What the work file still buffered is of no use; a close that fails
  // loses nothing.
  while (!run.dos.files.open.empty()) {
    try {
      CloseAll(run.dos);
    } catch (const FatalErrorSignal&) {
    }
  }
  if (!workPath.empty() && !FindFirstName(run.dos, workPath).empty()) {
    DeleteFile(run.dos, workPath);
  }
  RunState logging;  // what the log line needs of the run, not the names
  logging.log = state.log;
  logging.dryRun = state.dryRun;
  logging.logLossTold = state.logLossTold;
  LogMessage(run, logging, "Purge interrupted; TALVERIN.DAT unchanged");
  AddErrorLine(run.dos, "tlvmnt: purge of " + DescribeFile(run.dos, state.dataPath) +
                            " interrupted by " + SignalName(signal) + ": TALVERIN.DAT unchanged");
}

// What becomes of one line of the data file.
enum class LineFate { Head, Kept, Comment, Dropped };

// The lines of the data file are read in large blocks, a round of them at a
// time, and held until the pass has handled them: each line is read once.
// While a round is read, the names of its entries go to the matcher, which
// tells at once which are whole user names and answers the others together
// once the round is read. A round ends before a line the blocks cannot stand
// for (one holding a byte 0 or a line feed, one too long for a line of text),
// at a byte 26, at the file's end, when the matcher holds all it can answer
// together, and when a host read fails; the line after it is read the usual
// way, and the next round starts after that. A round holds at most 64 MiB of
// lines (a million users' data file whole), a quarter of that of a data file
// longer than it: past that it goes on reading for the matcher alone, until
// the matcher holds all it can answer together, so that one pass over the
// user-name list answers as many names as it can.
// The rounds after it hold those lines again while the matcher keeps every
// answer, and find their names there, each name's wholeness as it was told
// then (not looked up twice); else the pass reads those lines again the
// usual way. What is held stays the same however long the data file is.
struct HeldLine {
  const char* data = nullptr;
  std::uint32_t length = 0;
  std::uint8_t nameStart = 0;  // the name: a view into the line
  std::uint8_t nameLength = 0;
  bool head = false;  // up to and including the line that opens the section
  // The name is some user's whole name; when not, the table of whole names
  // has said so already (or was not asked, for a name it cannot hold).
  bool whole = false;
};

// What reading on for the matcher alone learned of the lines further on:
// whether each one's name is some user's whole name, so that the round that
// holds the line later need not look its name up again. Each line's mark
// holds that answer beside a check of the name (15 bits of its hash): a
// line that changed meanwhile fails the check and is looked up as usual, and
// so is every line after it. (One in 32,768 changed lines would pass it;
// then it is kept at worst, never dropped for a name it no longer holds.)
// At most `most` lines are marked, so that what is known ahead stays small
// however long the data file is.
class NamesKnownAhead {
 public:
  // Marks begin at the line that starts at `at`.
  void Start(std::int64_t at, std::size_t most) {
    marks_.clear();
    next_ = 0;
    at_ = at;
    most_ = most;
  }
  // The next line's name, by its hash (NameMatcher::HashOf).
  void Add(std::uint64_t hash, bool whole) {
    if (marks_.size() < most_) marks_.push_back(MarkOf(hash, whole));
  }
  void Forget() { Start(0, 0); }

  // For a round that starts reading at `at`: unless that is where the
  // marks stand, nothing is known.
  void RoundAt(std::int64_t at) {
    if (at != at_) Forget();
  }
  // How many of the next lines of the round, whose names' hashes are
  // `hashes`, are known: their answers into whole[0] onwards. The marks of
  // those lines are used up.
  std::size_t Known(const std::vector<std::uint64_t>& hashes, std::vector<char>& whole) {
    whole.assign(hashes.size(), 0);
    std::size_t i = 0;
    for (; i < hashes.size() && next_ < marks_.size(); ++i, ++next_) {
      const std::uint16_t mark = marks_[next_];
      if ((mark | 1) != (MarkOf(hashes[i], false) | 1)) {
        Forget();  // this line, and so maybe every line after it, is new
        break;
      }
      whole[i] = static_cast<char>(mark & 1);
    }
    return i;
  }
  // The round has ended before the line at `end`.
  void RoundEnded(std::int64_t end) { at_ = next_ < marks_.size() ? end : -1; }
  // Whether the marks left begin with the line at `at`.
  bool StartAt(std::int64_t at) const { return at >= 0 && at == at_ && next_ < marks_.size(); }

 private:
  static std::uint16_t MarkOf(std::uint64_t hash, bool whole) {
    return static_cast<std::uint16_t>((hash >> 48) & ~std::uint64_t{1}) | (whole ? 1 : 0);
  }

  std::vector<std::uint16_t> marks_;
  std::size_t next_ = 0;
  std::int64_t at_ = -1;
  std::size_t most_ = 0;
};

struct HeldRound {
  std::vector<ReadBlock> blocks;
  std::vector<HeldLine, HugePageAllocator<HeldLine>> lines;
  std::int64_t end = 0;      // where the line after the last one held starts
  bool failed = false;       // a host read failed: no round will do better
  bool atOtherLine = false;  // ended before a line the blocks cannot stand for
  bool wholeFile = false;    // every line from its start to the end of the data
  // Lines after `end` whose names the matcher was given, not held, and
  // where the line after them starts.
  std::uint64_t linesAfter = 0;
  std::int64_t namesEnd = 0;
};

// A line's name, cut out beside the reading, with the hash the matcher goes
// by: made there while the name's bytes are at hand, the hash need not be
// made again for the lookups, nor for the marks of lines read on.
LinePart NameOfLine(std::string_view line) {
  const std::string_view name = NameViewOfLine(line);
  return {name, NameMatcher::HashOf(name)};
}

// The names of `lines` for the matcher, and their hashes, up to the first
// line too long for a text (ReadLine's to refuse): an empty one for a head
// line, whose marker moves `inSection` on. `lineNames` holds each line's
// NameOfLine. With `sectionBefore`, the flag before each line too.
void NamesOfLines(const std::vector<std::string_view>& lines,
                  const std::vector<LinePart>& lineNames, bool& inSection,
                  std::vector<std::string_view>& names, std::vector<std::uint64_t>& hashes,
                  std::vector<char>* sectionBefore) {
  static const std::uint64_t kNoName = NameMatcher::HashOf({});
  names.clear();
  hashes.clear();
  if (sectionBefore != nullptr) sectionBefore->clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.size() >= kMaxTextLength) break;
    if (sectionBefore != nullptr) sectionBefore->push_back(inSection ? 1 : 0);
    if (!inSection) {
      names.emplace_back();  // a head line asks nothing
      hashes.push_back(kNoName);
      if (HoldsVerifiedMarker(line)) inSection = true;
    } else {
      names.push_back(lineNames[i].text);
      hashes.push_back(lineNames[i].key);
    }
  }
}

// A line of a round, with its name (`head`: the line is in the head, and
// its name means nothing).
HeldLine HeldLineOf(std::string_view line, std::string_view name, bool head, bool whole) {
  HeldLine held;
  held.data = line.data();
  held.length = static_cast<std::uint32_t>(line.size());
  held.head = head;
  if (!head && !name.empty()) {  // an empty name may point nowhere
    held.nameStart = static_cast<std::uint8_t>(name.data() - line.data());
    held.nameLength = static_cast<std::uint8_t>(name.size());
    held.whole = whole;
  }
  return held;
}

// What a round leaves for the next one to use again: its blocks and the
// room of its lines.
struct RoundRoom {
  std::vector<ReadBlock> blocks;
  std::vector<HeldLine, HugePageAllocator<HeldLine>> lines;
};

HeldRound ReadRound(RunContext& run, int dataFile, NameMatcher& matcher, std::int64_t offset,
                    bool& inVerifiedSection, std::uint64_t heldLineBytes,
                    std::int64_t namesGivenUpTo, NamesKnownAhead& known, RoundRoom& room) {
  HeldRound round;
  round.lines = std::move(room.lines);
  round.lines.clear();
  // When the rest of the data file, from where the round starts, is more
  // than the round can hold whole, it is held a quarter as much at a time:
  // its lines past the round are read twice either way, and holding more
  // only lays in memory (fresh memory is what a large run waits on most, on
  // hosts that take back what their guests free).
  const std::int64_t ahead = LengthAtOpen(run.dos, dataFile) - offset;
  const std::uint64_t holds = ahead > 0 && static_cast<std::uint64_t>(ahead) > heldLineBytes
                                  ? heldLineBytes / 4
                                  : heldLineBytes;
  // Room for the lines the round can hold, at 32 bytes a line, so that the
  // lines are not copied as they come (room no line takes is never touched).
  if (ahead > 0) {
    round.lines.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(ahead), holds) /
                                 32) +
        1);
  }
  std::uint64_t heldBytes = 0;
  bool heldFull = false;
  std::vector<std::string_view> names;
  std::vector<std::uint64_t> hashes;
  std::vector<char> sectionBefore;  // the section flag before each line
  std::vector<char> whole;
  std::vector<std::string_view> unknown;  // the names not known ahead
  std::vector<std::uint64_t> unknownHashes;
  std::vector<char> unknownWhole;
  known.RoundAt(offset);
  // Each line's name is cut out beside the reading.
  const LinesAhead read = ReadLinesAhead(
      run.dos, dataFile, offset,
      [&](const std::vector<std::string_view>& lines, const std::vector<LinePart>& lineNames) {
        heldFull = heldBytes >= holds;
        if (heldFull || EndingSignal(run) != 0) return std::size_t{0};
        bool inSection = inVerifiedSection;
        NamesOfLines(lines, lineNames, inSection, names, hashes, &sectionBefore);
        std::size_t taken = known.Known(hashes, whole);
        if (taken == 0) {
          taken = matcher.ExpectNames(names, hashes, whole);
        } else if (taken < names.size()) {
          const auto from = static_cast<std::ptrdiff_t>(taken);
          unknown.assign(names.begin() + from, names.end());
          unknownHashes.assign(hashes.begin() + from, hashes.end());
          const std::size_t more = matcher.ExpectNames(unknown, unknownHashes, unknownWhole);
          std::copy(unknownWhole.begin(), unknownWhole.begin() + static_cast<std::ptrdiff_t>(more),
                    whole.begin() + static_cast<std::ptrdiff_t>(taken));
          taken += more;
        }
        for (std::size_t i = 0; i < taken; ++i) {
          round.lines.push_back(
              HeldLineOf(lines[i], names[i], sectionBefore[i] == 0, whole[i] != 0));
          heldBytes += lines[i].size();
        }
        inVerifiedSection = taken < sectionBefore.size() ? sectionBefore[taken] != 0 : inSection;
        return taken;
      },
      NameOfLine, &round.blocks, &room.blocks);
  round.end = read.end;
  round.failed = read.finished && !read.complete && read.lines == 0;
  round.atOtherLine = read.atOtherLine;
  round.wholeFile = read.complete;
  known.RoundEnded(read.end);
  // Names further on, for the matcher alone, unless an earlier round gave
  // it those already. Once the matcher no longer answers names together,
  // there is nothing to give it.
  if (!heldFull || read.end < namesGivenUpTo || matcher.GaveUpAnsweringTogether()) return round;
  bool inSection = inVerifiedSection;
  // The marks (2 bytes a line) take at most a quarter of what a round can
  // hold whole: 8,388,608 lines for 64 MiB.
  known.Start(read.end, static_cast<std::size_t>(heldLineBytes / 8));
  const LinesAhead further = ReadLinesAhead(
      run.dos, dataFile, read.end,
      [&](const std::vector<std::string_view>& lines, const std::vector<LinePart>& lineNames) {
        if (EndingSignal(run) != 0) return std::size_t{0};
        NamesOfLines(lines, lineNames, inSection, names, hashes, nullptr);
        const std::size_t taken = matcher.ExpectNames(names, hashes, whole);
        for (std::size_t i = 0; i < taken; ++i) known.Add(hashes[i], whole[i] != 0);
        return taken;
      },
      NameOfLine);
  round.linesAfter = further.lines;
  round.namesEnd = further.end;
  return round;
}

// The fate of a line whose name is not known to be a whole user name, by
// whether the matcher found its name.
LineFate FateOfEntry(std::string_view line, bool found) {
  if (found) return LineFate::Kept;
  return IsComment(line) ? LineFate::Comment : LineFate::Dropped;
}

std::string_view TextOf(const HeldLine& held) { return {held.data, held.length}; }

// The fate of a held line; `name` views its name (verified section only).
// A name that is no whole user name is asked of the matcher through
// `asked`; a whole one is not copied at all.
LineFate FateOfHeld(NameMatcher& matcher, const HeldLine& held, std::string_view& name,
                    Text& asked) {
  if (held.head) return LineFate::Head;
  name = std::string_view(held.data + held.nameStart, held.nameLength);
  if (held.whole) return LineFate::Kept;
  asked.assign(name);
  return FateOfEntry(TextOf(held), matcher.ContainsNoWholeName(asked));
}

// Reads the rounds of an open data file, each from where its reading
// stands, answering the names of each round that are no whole user name.
class RoundReader {
 public:
  RoundReader(RunContext& run, const RunState& state, int dataFile, NameMatcher& matcher)
      : run_(run), dataFile_(dataFile), matcher_(matcher), heldLineBytes_(state.heldLineBytes) {}

  // The round Next gives next, read now if it is not yet (the first one,
  // which a purge with a limit counts before it makes anything).
  const HeldRound& Upcoming(bool inVerifiedSection) {
    if (!upcoming_) upcoming_ = Read(inVerifiedSection);
    return *upcoming_;
  }

  // The next round; none (no lines) when the next line is to be read the
  // usual way. `inVerifiedSection` tells where the reading stands.
  HeldRound Next(bool inVerifiedSection) {
    if (!upcoming_) return Read(inVerifiedSection);
    HeldRound round = std::move(*upcoming_);
    upcoming_.reset();
    return round;
  }

  // A round whose lines have been handled: its blocks and the room of its
  // lines go to the next round, so that a long data file is read into the
  // same memory round after round.
  void Handled(HeldRound&& round) {
    GiveBack(round.blocks);
    room_.lines = std::move(round.lines);
  }

  // A line read the usual way.
  void LineRead() {
    if (linesLeft_ > 0) --linesLeft_;
  }

  // Whether the lines from where the reading stands were read on for the
  // matcher before and every answer to their names is kept: each of them
  // is then handled as soon as its block is read (HandleKnownLines), the
  // next block read meanwhile, instead of being held in a round first.
  bool NextLinesKnown() const {
    if (!rounds_ || upcoming_ || linesLeft_ > 0 || !matcher_.EveryAnswerKept()) return false;
    const std::int64_t offset = ReadingOffset(run_.dos, dataFile_);
    return offset >= nextRound_ && known_.StartAt(offset);
  }

  // Hands each line known ahead to `handle` as a held line, in order, up to
  // the first line whose name is not known or has changed, one the blocks
  // cannot stand for, the end, or a run told to end (its signal into
  // `signal`). The reading then stands after the last line handled. False
  // when none was. A block goes back to the spare ones once its lines are
  // handled, so that this holds a few blocks however far it reads.
  template <typename Handle>
  bool HandleKnownLines(const bool& inVerifiedSection, int& signal, Handle&& handle) {
    const std::int64_t offset = ReadingOffset(run_.dos, dataFile_);
    std::vector<std::string_view> names;
    std::vector<std::uint64_t> hashes;
    std::vector<char> sectionBefore;
    std::vector<char> whole;
    std::vector<ReadBlock> handled;  // blocks whose lines were handled
    // The handling writes files, so the next block is read before it.
    const LinesAhead read = ReadLinesAhead(
        run_.dos, dataFile_, offset,
        [&](const std::vector<std::string_view>& lines, const std::vector<LinePart>& lineNames) {
          GiveBack(handled);
          bool inSection = inVerifiedSection;
          NamesOfLines(lines, lineNames, inSection, names, hashes, &sectionBefore);
          const std::size_t known = known_.Known(hashes, whole);
          for (std::size_t i = 0; i < known; ++i) {
            signal = EndingSignal(run_);
            if (signal != 0) return i;
            handle(HeldLineOf(lines[i], names[i], sectionBefore[i] == 0, whole[i] != 0));
          }
          return known;
        },
        NameOfLine, &handled, &room_.blocks, NextBlockRead::BeforeTheVisit);
    known_.RoundEnded(read.end);
    GiveBack(handled);
    ReadingEnded(offset, read.end, read.finished && !read.complete && read.lines == 0,
                 read.atOtherLine);
    if (read.end == offset) return false;
    MoveReadingTo(run_.dos, dataFile_, read.end);
    return true;
  }

 private:
  // Blocks whose lines are done with go to the next round (emptied).
  void GiveBack(std::vector<ReadBlock>& blocks) {
    try {
      for (ReadBlock& block : blocks) room_.blocks.push_back(std::move(block));
    } catch (const std::bad_alloc&) {  // the rest are freed
    }
    blocks.clear();
  }

  // A reading in blocks from `offset` has ended before the line at `end`:
  // after a failed read no more rounds are tried, and lines the blocks
  // cannot stand for close together are read the usual way for a block's
  // length, so that they do not cost a block read each.
  void ReadingEnded(std::int64_t offset, std::int64_t end, bool failed, bool atOtherLine) {
    constexpr auto kBlockBytes = static_cast<std::int64_t>(kKeptBlockBytes);
    if (failed) rounds_ = false;
    if (atOtherLine && end - offset < kBlockBytes / 2) nextRound_ = end + kBlockBytes;
  }

  HeldRound Read(bool inVerifiedSection) {
    const std::int64_t offset = ReadingOffset(run_.dos, dataFile_);
    if (!rounds_ || offset < nextRound_ || linesLeft_ > 0) return HeldRound();
    HeldRound round = ReadRound(run_, dataFile_, matcher_, offset, inVerifiedSection,
                                heldLineBytes_, namesGivenUpTo_, known_, room_);
    ReadingEnded(offset, round.end, round.failed, round.atOtherLine);
    if (!round.lines.empty()) matcher_.AnswerExpected();
    if (round.linesAfter > 0) {
      namesGivenUpTo_ = round.namesEnd;
      // While the matcher keeps every answer, the rounds after this one
      // find the names further on among them and hold their lines again;
      // else those lines are read the usual way while this batch's answers
      // stand.
      if (!matcher_.EveryAnswerKept()) {
        linesLeft_ = round.linesAfter;
        known_.Forget();
      }
    }
    return round;
  }

  RunContext& run_;
  int dataFile_;
  NameMatcher& matcher_;
  std::uint64_t heldLineBytes_;
  bool rounds_ = true;  // until a host read fails
  std::int64_t nextRound_ = 0;
  // Lines whose names the matcher was given in the last round, not held:
  // the next round starts after them.
  std::uint64_t linesLeft_ = 0;
  // Where the names the matcher was given further on end.
  std::int64_t namesGivenUpTo_ = 0;
  NamesKnownAhead known_;
  RoundRoom room_;
  std::optional<HeldRound> upcoming_;
};

// The pass over an open data file that the purge and the count share: every
// line is read and handed to `visit` with its name (verified section only)
// and its fate. Head lines go up to and including the first one that holds
// the marker; after it a line starting with ";" is a comment, and an entry
// stays when its name occurs in the user-name list. An empty data file (no
// byte, or a byte 26 first) has no line. A run told to end stops between
// two lines: the pass returns the signal's number, 0 once it read every line.
template <typename Visit>
int PassOverDataFile(RunContext& run, RoundReader& reader, int dataFile, NameMatcher& matcher,
                     bool& inVerifiedSection, Visit&& visit) {
  if (AtEnd(run.dos, dataFile) != 0) return 0;
  // One line and one name, their storage reused from line to line (a held
  // line's name is asked of the matcher through `name` too).
  Text line;
  Text name;
  const Text noName;
  auto visitHeld = [&](const HeldLine& held) {
    const std::string_view text = TextOf(held);
    std::string_view heldName;
    const LineFate fate = FateOfHeld(matcher, held, heldName, name);
    visit(text, fate == LineFate::Head ? std::string_view() : heldName, fate);
    if (fate == LineFate::Head && HoldsVerifiedMarker(text)) inVerifiedSection = true;
  };
  do {
    if (const int signal = EndingSignal(run); signal != 0) return signal;
    if (reader.NextLinesKnown()) {
      int signal = 0;
      const bool handled = reader.HandleKnownLines(inVerifiedSection, signal, visitHeld);
      if (signal != 0) return signal;
      if (handled) continue;  // more known lines, a round, or the end
    }
    HeldRound round = reader.Next(inVerifiedSection);
    if (!round.lines.empty() && MoveReadingTo(run.dos, dataFile, round.end)) {
      for (const HeldLine& held : round.lines) {
        if (const int signal = EndingSignal(run); signal != 0) return signal;
        visitHeld(held);
      }
      reader.Handled(std::move(round));
      continue;  // the next round, or the end
    }
    // A line the blocks could not stand for, one a round did not hold, or
    // no blocks at all.
    ReadLine(run.dos, dataFile, line);
    reader.LineRead();
    // The next entry's name is looked up while this line is handled, so
    // that its place in the matcher's table is in the cache by then.
    std::string_view next;
    if (inVerifiedSection && PeekBufferedLine(run.dos, dataFile, &next)) {
      matcher.Prefetch(NameViewOfLine(next));
    }
    if (!inVerifiedSection) {
      visit(line, noName, LineFate::Head);
    } else {
      name.assign(NameViewOfLine(line));
      visit(line, name, FateOfEntry(line, matcher.Contains(name)));
    }
    if (HoldsVerifiedMarker(line)) inVerifiedSection = true;
  } while (AtEnd(run.dos, dataFile) == 0);
  return 0;
}

// The count of CountDroppedEntries from blocks read ahead of the data file
// instead of line by line: the same lines, names and rules. The whole names
// of each block are looked up at once; the other names (few: deleted users,
// parts of names) are copied out of the block and answered together. False
// when the blocks cannot stand for the file's lines (a line holding a byte 0
// or a line feed, one too long for a line of text or longer than a block, a
// read that failed), and the count is then made line by line. A run told to
// end stops between two blocks, with the signal's number in the count.
bool CountFromBlocks(RunContext& run, int dataFile, NameMatcher& matcher, PurgeCount& count) {
  // Names held for answering together, at most this many at a time.
  constexpr std::size_t kHeldNames = std::size_t{1} << 16;
  bool inVerifiedSection = false;
  bool usable = true;
  std::uint64_t handed = 0;
  std::vector<std::string_view> names;
  std::vector<std::uint64_t> hashes;
  std::vector<char> whole;
  Text heldBytes;
  std::vector<std::pair<std::size_t, std::size_t>> held;  // start and length in heldBytes
  auto answerHeld = [&] {
    std::vector<std::string_view> views;
    views.reserve(held.size());
    for (const auto& [start, length] : held) views.emplace_back(heldBytes.data() + start, length);
    count.dropped += matcher.CountAbsent(views);
    held.clear();
    heldBytes.clear();
  };
  // Each line's name is cut out beside the reading.
  const LinesAhead read = ReadLinesAhead(
      run.dos, dataFile, 0,
      [&](const std::vector<std::string_view>& lines, const std::vector<LinePart>& lineNames) {
        count.endingSignal = EndingSignal(run);
        if (count.endingSignal != 0) return std::size_t{0};
        names.clear();
        hashes.clear();
        for (std::size_t i = 0; i < lines.size(); ++i) {
          const std::string_view line = lines[i];
          if (line.size() >= kMaxTextLength) {
            usable = false;
            return std::size_t{0};
          }
          if (!inVerifiedSection) {
            if (HoldsVerifiedMarker(line)) inVerifiedSection = true;
          } else if (line.empty() || line.front() != ';') {
            names.push_back(lineNames[i].text);
            hashes.push_back(lineNames[i].key);
          }
        }
        count.entries += names.size();
        matcher.FindWholeNames(names, hashes, whole);
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (whole[i] != 0) continue;
          held.emplace_back(heldBytes.size(), names[i].size());
          heldBytes.append(names[i]);
        }
        if (held.size() >= kHeldNames) answerHeld();
        handed += lines.size();
        return lines.size();
      },
      NameOfLine);
  if (count.endingSignal != 0) return true;
  if (!usable || !read.complete || read.lines != handed) return false;
  answerHeld();
  return true;
}

// Counts an entry (a verified-section line that is not a comment) and a
// drop. A comment whose name is found counts as a comment too.
void CountLine(PurgeCount& count, std::string_view line, LineFate fate) {
  if (fate == LineFate::Head || IsComment(line)) return;
  ++count.entries;
  if (fate == LineFate::Dropped) ++count.dropped;
}

// The count of a round that holds the whole data file, by the same rules.
void CountRound(NameMatcher& matcher, const HeldRound& round, PurgeCount& count) {
  Text name;
  std::string_view heldName;
  for (const HeldLine& held : round.lines) {
    CountLine(count, TextOf(held), FateOfHeld(matcher, held, heldName, name));
  }
}

}  // namespace

PurgeCount CountDroppedEntries(RunContext& run, const RunState& state, NameMatcher& matcher) {
  const int dataFile = FreeFileNumber(run.dos);
  OpenFile(run.dos, state.dataPath, dataFile, FileMode::Input);
  PurgeCount count;
  if (!CountFromBlocks(run, dataFile, matcher, count)) {
    count = PurgeCount();
    bool inVerifiedSection = false;
    RoundReader reader(run, state, dataFile, matcher);
    count.endingSignal = PassOverDataFile(run, reader, dataFile, matcher, inVerifiedSection,
                                          [&](std::string_view line, std::string_view,
                                              LineFate fate) { CountLine(count, line, fate); });
  }
  if (count.endingSignal != 0) {
    EndInterrupted(run, state, Text(), count.endingSignal);
    return count;
  }
  CloseFile(run.dos, dataFile);
  return count;
}

void PurgeDataFile(RunContext& run, RunState& state) {
  NameMatcher matcher(state.userNames);
  PurgeDataFile(run, state, matcher);
}

PurgeCount PurgeDataFile(RunContext& run, RunState& state, NameMatcher& matcher,
                         const DropLimit* limit) {
  Screen& screen = run.screen;
  const bool dryRun = state.dryRun;

  // A dry run makes no work file and leaves an old one alone.
  const Text workPath = WithExtension(state.dataPath, "TMP");
  // The data file is this run's until the run ends: a second run on it
  // stops here, before it has changed anything.
  if (!dryRun) HoldForUpdate(run.dos, state.dataPath);

  // The first round of the data file is read before anything is made, so
  // that with a limit the purge can stop before it has shown, logged or
  // made anything. A round that holds the whole file is counted as it is;
  // a longer file is counted in a pass of its own first.
  const int dataFile = FreeFileNumber(run.dos);
  OpenFile(run.dos, state.dataPath, dataFile, FileMode::Input);
  RoundReader reader(run, state, dataFile, matcher);
  // An empty data file has no round.
  const HeldRound* first =
      AtEnd(run.dos, dataFile) == 0 ? &reader.Upcoming(state.inVerifiedSection) : nullptr;
  if (limit != nullptr) {
    PurgeCount counted;
    if (first != nullptr && first->wholeFile) {
      CountRound(matcher, *first, counted);
    } else {
      counted = CountDroppedEntries(run, state, matcher);
      if (counted.endingSignal != 0) return counted;
    }
    if (limit->IsExceededBy(counted.dropped, counted.entries)) {
      CloseFile(run.dos, dataFile);
      counted.overLimit = true;
      return counted;
    }
  }

  int workFile = 0;
  if (!dryRun) {
    // When the data file is a symbolic link, the work file is written
    // beside the file it names.
    PlaceBesideFinalFile(run.dos, state.dataPath, workPath);
    // Preparation: a work file left over by an interrupted run goes first.
    // The work file is always a new one: whatever takes the name meanwhile,
    // a symbolic link to anywhere above all, is never written through.
    if (!FindFirstName(run.dos, workPath).empty()) DeleteFile(run.dos, workPath);
    workFile = FreeFileNumber(run.dos);
    OpenFile(run.dos, workPath, workFile, FileMode::Output, OpenOption::NewFile);
  }

  const Text blankField(50, ' ');
  Text lastDropped;
  PurgeCount count;

  count.endingSignal = PassOverDataFile(
      run, reader, dataFile, matcher, state.inVerifiedSection,
      [&](std::string_view line, std::string_view name, LineFate fate) {
        CountLine(count, line, fate);
        if (fate == LineFate::Head) {
          if (!dryRun) WriteLine(run.dos, workFile, line);
          return;
        }
        if (state.screenRow > kLastRow) MakeRoomForNextName(run, state, lastDropped);
        Locate(screen, state.screenRow, kNameColumn);
        PrintText(screen, blankField);
        SetColor(screen, kWhite, kBlack);
        Locate(screen, state.screenRow, kNameColumn);
        PrintText(screen, name);

        // An entry whose name is found stays, and so does a comment.
        if (fate != LineFate::Dropped) {
          if (!dryRun) WriteLine(run.dos, workFile, line);
          return;
        }
        SetColor(screen, kLightRed, kBlack);
        Locate(screen, state.screenRow, kPurgedColumn);
        PrintText(screen, kPurgedMark);
        const Text leadingField = LeadingField(Text(line));
        const Text message = JoinAll({"User: ", name, " @ ", leadingField, " (Purged)"});
        LogMessage(run, state, message);
        if (state.onDropped) state.onDropped(Text(name), leadingField);
        state.screenRow += 1;
        state.droppedAny = true;
        lastDropped = name;
      });

  if (count.endingSignal != 0) {
    EndInterrupted(run, state, dryRun ? Text() : workPath, count.endingSignal);
    return count;
  }

  // Completion.
  const FileIdentity asRead = IdentityAsRead(run.dos, dataFile);
  DataAfterEndMark afterMark;
  if (!dryRun && state.droppedAny) afterMark = FindDataAfterEndMark(run.dos, dataFile);
  CloseAll(run.dos);
  if (dryRun) return count;
  // The last moment to end before the swap begins (the old backup goes
  // first); from then on the swap is finished first.
  count.endingSignal = EndingSignal(run);
  if (count.endingSignal != 0) {
    EndInterrupted(run, state, workPath, count.endingSignal);
    return count;
  }
  if (limit != nullptr && limit->IsExceededBy(count.dropped, count.entries)) {
    DeleteFile(run.dos, workPath);
    count.overLimit = true;
    return count;
  }
  if (state.droppedAny) {
    // Text after a DOS end mark was never read, so the new file would not
    // hold it: the old file stays, mark, text and all.
    if (afterMark.mark >= 0) {
      DeleteFile(run.dos, workPath);
      FailWithFinding(run.dos, kErrIllegalCall, FileVerb::Rewriting, state.dataPath, "",
                      std::to_string(afterMark.following) +
                          " bytes follow its end mark (a byte 26 at offset " +
                          std::to_string(afterMark.mark) +
                          "), text that a rewrite would lose; the work file was deleted and "
                          "nothing was changed");
    }
    // An entry that another program added meanwhile is never swapped away:
    // the work is given up and the next run purges the file with it.
    if (!IsUnchangedSinceRead(run.dos, state.dataPath, asRead)) {
      DeleteFile(run.dos, workPath);
      const FileOperation changed(run.dos, FileVerb::FoundChanged, state.dataPath);
      Fail(run.dos, kErrPermissionDenied);
    }
    const Text backupPath = WithExtension(state.dataPath, "BAK");
    if (!FindFirstName(run.dos, backupPath).empty()) DeleteFile(run.dos, backupPath);
    LogMessage(run, state, "BackingUp   TALVERIN.DAT  as  TALVERIN.BAK");
    // The old file becomes the backup and the work file the data file, with
    // TALVERIN.DAT present at every moment (hard link, then one atomic rename).
    ReplaceKeepingBackup(run.dos, state.dataPath, workPath, backupPath, asRead);
  } else {
    LogMessage(run, state, "TALVERIN.DAT Data File is Current");
    DeleteFile(run.dos, workPath);
  }
  return count;
}

}  // namespace tlv
