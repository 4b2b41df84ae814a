// Reading ahead of the reader: the complete lines of a block of a numbered
// file, handed out as views, without moving the file's own position.
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "dos/dos_context.h"
#include "dos/file_access.h"
#include "dos/file_records.h"
#include "lib/huge_pages.h"

namespace tlv {

void FreeReadBlock::operator()(char* block) const { FreeHugePages(block); }

namespace {

// Left as they come: every byte is read into before it is looked at.
ReadBlock NewReadBlock(std::size_t size) {
  return ReadBlock(static_cast<char*>(AllocateOnHugePages(size)));
}

// One block read at an offset and cut into the lines it holds whole.
struct CutBlock {
  ReadBlock block;
  std::int64_t read = 0;  // the host's answer: bytes read, 0 at the end, < 0 failed
  std::vector<std::string_view> lines;
  std::vector<LinePart> parts;  // part(line) of each, where asked
  // After each line handed out: where the next one starts, and the lines
  // counted up to there.
  std::vector<std::pair<std::size_t, std::uint64_t>> after;
  std::uint64_t counted = 0;
  std::size_t used = 0;  // bytes up to where the block's last whole line ends
  bool ended = false;    // a byte 26 or the file's end
  bool stopped = false;  // at a line that cannot be handed out, when kept

  // Whether the reading goes on with the next block after this one, as far
  // as the block itself tells.
  bool GoesOn() const { return read > 0 && !ended && !stopped && used > 0; }
};

// A line handed out, and its part where one is asked for: made while the
// line's bytes are still in the cache from its cutting.
void AddLine(CutBlock& cut, PartOfLine part, const char* start, std::size_t length) {
  cut.lines.emplace_back(start, length);
  if (part != nullptr) cut.parts.push_back(part(cut.lines.back()));
}

// The block's bytes from `offset` on, as far as the host gives them.
void ReadInto(Host& host, int handle, std::size_t blockSize, std::int64_t offset, CutBlock& cut) {
  cut.read = host.ReadAt(handle, cut.block.get(), blockSize, offset);
}

// The lines of the bytes read into the block.
void Cut(std::size_t blockSize, bool kept, PartOfLine part, CutBlock& cut) {
  cut.lines.clear();
  cut.parts.clear();
  cut.after.clear();
  cut.counted = 0;
  cut.used = 0;
  cut.ended = false;
  cut.stopped = false;
  if (cut.read <= 0) return;
  const std::int64_t n = cut.read;
  const char* const first = cut.block.get();
  const char* const end = first + n;
  const bool last = static_cast<std::size_t>(n) < blockSize;
  const char* start = first;  // of the line being looked at
  const char* p = first;
  bool plain = true;
  for (;;) {
    const char* stop = FindLineStop(p, end);
    if (stop == end) {
      if (last) {
        // The file's last line, with no carriage return after it.
        if (start < end && !plain && kept) {
          cut.stopped = true;
          break;
        }
        if (start < end) {
          ++cut.counted;
          if (plain) AddLine(cut, part, start, static_cast<std::size_t>(end - start));
          cut.after.emplace_back(static_cast<std::size_t>(n), cut.counted);
          start = end;
        }
        cut.ended = true;
      }
      break;
    }
    if (*stop == kEndOfData) {
      // Bytes before the mark on its line are the file's last line.
      if (start < stop) {
        if (!plain && kept) {
          cut.stopped = true;
          break;
        }
        ++cut.counted;
        if (plain) AddLine(cut, part, start, static_cast<std::size_t>(stop - start));
        cut.after.emplace_back(static_cast<std::size_t>(stop - first), cut.counted);
        start = stop;
      }
      cut.ended = true;
      break;
    }
    if (*stop != kCarriageReturn) {  // 0 or a line feed
      plain = false;
      p = stop + 1;
      continue;
    }
    const char* next = stop + 1;
    if (next == end && !last) break;  // a line feed may follow in the next block
    if (next < end && *next == kLineFeed) ++next;
    if (!plain && kept) {
      cut.stopped = true;
      break;
    }
    ++cut.counted;
    if (plain) {
      AddLine(cut, part, start, static_cast<std::size_t>(stop - start));
      cut.after.emplace_back(static_cast<std::size_t>(next - first), cut.counted);
    }
    start = p = next;
    plain = true;
  }
  cut.used = static_cast<std::size_t>(start - first);
}

void ReadAndCut(Host& host, int handle, std::size_t blockSize, bool kept, PartOfLine part,
                std::int64_t offset, CutBlock& cut) {
  ReadInto(host, handle, blockSize, offset, cut);
  Cut(blockSize, kept, part, cut);
}

// Whether the next block is read and cut on a thread of its own while the
// visit looks at the lines of this one: where there are two processors (and
// always in the builds for the sanitizers, which share every pass they can).
bool CutsSideBySide() {
  static const bool sideBySide =
      TLVMNT_SHARED_PASS_BYTES == 0 || std::thread::hardware_concurrency() > 1;
  return sideBySide;
}

}  // namespace

LinesAhead ReadLinesAhead(DosContext& dos, int number, std::int64_t offset, const VisitLines& visit,
                          std::vector<ReadBlock>* keep, std::vector<ReadBlock>* spare) {
  return ReadLinesAhead(
      dos, number, offset,
      [&visit](const std::vector<std::string_view>& lines, const std::vector<LinePart>&) {
        return visit(lines);
      },
      nullptr, keep, spare);
}

LinesAhead ReadLinesAhead(DosContext& dos, int number, std::int64_t offset,
                          const VisitLinesAndParts& visit, PartOfLine part,
                          std::vector<ReadBlock>* keep, std::vector<ReadBlock>* spare,
                          NextBlockRead nextRead) {
  const std::size_t blockSize = keep != nullptr ? kKeptBlockBytes : std::size_t{1} << 20;
  LinesAhead ahead;
  ahead.end = offset;
  const OpenFileRecord* record = FindRecord(dos, number);
  if (record == nullptr || record->mode != FileMode::Input || record->isDevice) {
    ahead.finished = true;
    return ahead;
  }
  Host& host = *dos.host;
  const int handle = record->handle;
  if (keep == nullptr) spare = nullptr;  // its blocks are of the kept size
  // A block from `spare` where there is one; the blocks in hand when the
  // reading ends go there.
  auto nextBlock = [&] {
    if (spare == nullptr || spare->empty()) return NewReadBlock(blockSize);
    ReadBlock reused = std::move(spare->back());
    spare->pop_back();
    return reused;
  };
  // The block whose lines are visited, and the one read after it
  // meanwhile.
  CutBlock cut;
  CutBlock following;
  struct GiveBack {
    CutBlock& cut;
    CutBlock& following;
    std::vector<ReadBlock>* spare;
    GiveBack(CutBlock& a, CutBlock& b, std::vector<ReadBlock>* to)
        : cut(a), following(b), spare(to) {}
    GiveBack(const GiveBack&) = delete;
    GiveBack& operator=(const GiveBack&) = delete;
    ~GiveBack() {
      if (spare == nullptr) return;
      for (ReadBlock* block : {&cut.block, &following.block}) {
        if (!*block) continue;
        try {
          spare->push_back(std::move(*block));
        } catch (const std::bad_alloc&) {  // then the block is freed
        }
      }
    }
  } giveBack(cut, following, spare);
  cut.block = nextBlock();
  ReadAndCut(host, handle, blockSize, keep != nullptr, part, ahead.end, cut);
  for (;;) {
    if (cut.read <= 0) {
      ahead.finished = true;
      ahead.complete = cut.read == 0;
      return ahead;
    }
    // The next block is read while this one's lines are visited; it is not
    // used when the visit ends the reading.
    std::thread cutter;
    std::exception_ptr cutFailure;
    if (cut.GoesOn() && CutsSideBySide()) {
      if (!following.block) following.block = nextBlock();
      const std::int64_t at = ahead.end + static_cast<std::int64_t>(cut.used);
      const bool readHere = nextRead == NextBlockRead::BeforeTheVisit;
      if (readHere) ReadInto(host, handle, blockSize, at, following);
      try {
        cutter = std::thread([&, at, readHere] {
          try {
            if (readHere) {
              Cut(blockSize, keep != nullptr, part, following);
            } else {
              ReadAndCut(host, handle, blockSize, keep != nullptr, part, at, following);
            }
          } catch (...) {  // no memory for the lines: raised here once joined
            cutFailure = std::current_exception();
          }
        });
      } catch (const std::system_error&) {  // read after the visit instead
      }
    }
    struct Joined {
      std::thread& thread;
      ~Joined() {
        if (thread.joinable()) thread.join();
      }
    } joined{cutter};
    const bool readMeanwhile = cutter.joinable();
    const std::size_t taken = visit(cut.lines, cut.parts);
    if (cutter.joinable()) cutter.join();
    if (cutFailure) std::rethrow_exception(cutFailure);
    if (keep != nullptr && taken > 0) {
      // The views handed out stay in the kept block; the next one is
      // another.
      keep->push_back(std::move(cut.block));
    }
    if (taken < cut.lines.size()) {
      if (taken > 0) {
        ahead.end += static_cast<std::int64_t>(cut.after[taken - 1].first);
        ahead.lines += cut.after[taken - 1].second;
      }
      return ahead;
    }
    ahead.end += static_cast<std::int64_t>(cut.used);
    ahead.lines += cut.counted;
    if (cut.stopped) {
      ahead.atOtherLine = true;
      return ahead;
    }
    if (cut.ended || cut.used == 0) {  // the end, or a line longer than a block
      ahead.finished = true;
      ahead.complete = cut.ended;
      return ahead;
    }
    if (readMeanwhile) {
      std::swap(cut, following);
    } else {
      if (!cut.block) cut.block = nextBlock();
      ReadAndCut(host, handle, blockSize, keep != nullptr, part, ahead.end, cut);
    }
  }
}

}  // namespace tlv
