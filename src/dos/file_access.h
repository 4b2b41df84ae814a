// File access by file number: text lines, byte blocks at positions, appends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "dos/file_table.h"
#include "runtime/text.h"

namespace tlv {

struct DosContext;

int FreeFileNumber(DosContext& dos);

// What an open asks beyond its mode.
enum class OpenOption {
  None,
  // Binary, for reading only: the file must be there and is never opened
  // for writing (the BBS's own files, which the run only reads; a watcher
  // sees no write).
  ReadOnly,
  // Output, as a new file only: a name that is taken, by a file or by a
  // symbolic link to anywhere, is 58, and a link is never followed.
  NewFile,
};
void OpenFile(DosContext& dos, const Text& path, int number, FileMode mode,
              OpenOption option = OpenOption::None);
// OpenFile for a path text that is opened over and over (the log, a line at
// a time): its normalization and the case-blind lookup of its directories
// are done once and remembered while the drives stay as they are. The file
// is still looked up in that directory at every open, so that a file made
// read-only or replaced meanwhile is seen; when it is not there (deleted, or
// its directory gone), the whole path is looked up again as OpenFile does.
void OpenRepeatedFile(DosContext& dos, const Text& path, int number, FileMode mode);
Text ReadLine(DosContext& dos, int number);
// The same, into `line` (its storage reused where the line fits).
void ReadLine(DosContext& dos, int number, Text& line);
// The next line of an Input file when the read buffer already holds all of
// it up to a carriage return, without using anything up and without a host
// call; false otherwise (and for any other file). The view lasts until the
// next operation on the file. For looking ahead only: the line itself is
// ReadLine's.
bool PeekBufferedLine(DosContext& dos, int number, std::string_view* line);

// Reading ahead of an Input file far beyond its read buffer, for hints only:
// the lines from byte `offset` on as ReadLine will hand them out, read
// straight from the host in large blocks, without moving the file's
// position and without raising anything. A line is counted but not handed
// out when it holds a byte 0 or a line feed (ReadLine's line is not that
// text). `visit` gets the lines of each block and returns how many of them
// it took; reading ends when it took fewer, at a byte 26 or the end of the
// file, at a line longer than a block, or when a host call fails. While
// `visit` looks at a block's lines (on the calling thread), the next block
// is read and cut on a thread of its own where there are two processors:
// `visit` makes no host call meanwhile, unless that block is read before the
// visit (NextBlockRead below). That read is of no account when the visit
// ends the reading.
struct LinesAhead {
  std::int64_t end = 0;     // where the line after the last one taken starts
  std::uint64_t lines = 0;  // lines up to there, those passed over included
  bool finished = false;    // nothing more to read ahead from `end` on
  // Finished at the file's end or at a byte 26, with every host call
  // answered: the lines counted are all the lines from `offset` on.
  bool complete = false;
  // With `keep`: ended before a line that cannot be handed out, at `end`.
  bool atOtherLine = false;
};
// With `keep`, no line is passed over: the reading ends before a line that
// cannot be handed out, so that the lines handed out are all the lines from
// `offset` to `end`; the blocks are then of kKeptBlockBytes, aligned as huge
// pages are (which a system may lay them on of its own accord), and every block
// whose lines the visit took (some or all) is moved to `keep`, where the
// views of them stay good. With `spare` too, blocks are taken from there
// first (blocks kept before and given back), and the block in hand when the
// reading ends is put there: memory used again needs no laying in.
inline constexpr std::size_t kKeptBlockBytes = std::size_t{2} << 20;
struct FreeReadBlock {
  void operator()(char* block) const;
};
using ReadBlock = std::unique_ptr<char[], FreeReadBlock>;
using VisitLines = std::function<std::size_t(const std::vector<std::string_view>& lines)>;
LinesAhead ReadLinesAhead(DosContext& dos, int number, std::int64_t offset, const VisitLines& visit,
                          std::vector<ReadBlock>* keep = nullptr,
                          std::vector<ReadBlock>* spare = nullptr);
// The same, each line handed out with part(line) beside it in `parts`, made
// where the line is cut (on the reading's own thread when there is one): a
// view into the line and a number made from it, so that whoever looks at
// the lines need not go over that part's bytes again.
struct LinePart {
  std::string_view text;
  std::uint64_t key = 0;
};
using VisitLinesAndParts = std::function<std::size_t(const std::vector<std::string_view>& lines,
                                                     const std::vector<LinePart>& parts)>;
using PartOfLine = LinePart (*)(std::string_view line);
// Where the next block is read while the visit looks at the lines of one:
// beside the visit, with its cutting; or on the calling thread just before
// the visit, only the cutting beside it, for a visit that makes host calls
// of its own, so that every call comes in the same order on every run.
enum class NextBlockRead { Beside, BeforeTheVisit };
LinesAhead ReadLinesAhead(DosContext& dos, int number, std::int64_t offset,
                          const VisitLinesAndParts& visit, PartOfLine part,
                          std::vector<ReadBlock>* keep = nullptr,
                          std::vector<ReadBlock>* spare = nullptr,
                          NextBlockRead nextRead = NextBlockRead::Beside);
// Moves the reading of an Input file on to byte `offset` (0 is the first
// byte), as if its lines up to there had been read with ReadLine: the lines
// ReadLinesAhead handed out up to its `end` are then used up, and ReadLine
// and AtEnd go on after them. Only forwards, from where ReadLine stands, and
// never past a byte 26 already met; false, with nothing moved, otherwise.
bool MoveReadingTo(DosContext& dos, int number, std::int64_t offset);
// Where ReadLine stands in an Input file: the offset of the next byte it
// reads (0 is the first byte); -1 for any other file and once a byte 26 has
// ended the data.
std::int64_t ReadingOffset(DosContext& dos, int number);
// How long the file was when it was opened, in bytes, as the host told
// then: a hint for sizing, never a promise (0 for a device, or a number that
// is not open). Makes no host call.
std::int64_t LengthAtOpen(DosContext& dos, int number);
// -1 at the end, else 0.
int AtEnd(DosContext& dos, int number);
// Reads text.size() bytes at `position` (1 is the first byte) into `text`.
void ReadAt(DosContext& dos, int number, std::int32_t position, Text& text);
// ReadAt of text.size() bytes that hands out a view of them: into the block
// read ahead when it holds them all (`text` then left as it was), else into
// `text`, read as ReadAt reads it. The view lasts until the next operation
// on the file or on `text`.
std::string_view ReadAtView(DosContext& dos, int number, std::int32_t position, Text& text);
void WriteLine(DosContext& dos, int number, std::string_view text);
void CloseFile(DosContext& dos, int number);
void CloseAll(DosContext& dos);

// Text after the byte 26 that ended an Input file's readable data (lines
// another program appended after a DOS end mark): the mark's offset from the
// first byte and the bytes that follow it, or mark -1 when the file was read
// to its end or only more bytes 26 follow the mark.
struct DataAfterEndMark {
  std::int64_t mark = -1;
  std::int64_t following = 0;
};
DataAfterEndMark FindDataAfterEndMark(DosContext& dos, int number);

}  // namespace tlv
