// Reading ahead of the reader: the complete lines of a block of a numbered
// file, handed out as views, without moving the file's own position.
#include <memory>
#include <new>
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

}  // namespace

LinesAhead ReadLinesAhead(
    DosContext& dos, int number, std::int64_t offset,
    const std::function<std::size_t(const std::vector<std::string_view>& lines)>& visit,
    std::vector<ReadBlock>* keep, std::vector<ReadBlock>* spare) {
  const std::size_t blockSize = keep != nullptr ? kKeptBlockBytes : std::size_t{1} << 20;
  LinesAhead ahead;
  ahead.end = offset;
  const OpenFileRecord* record = FindRecord(dos, number);
  if (record == nullptr || record->mode != FileMode::Input || record->isDevice) {
    ahead.finished = true;
    return ahead;
  }
  if (keep == nullptr) spare = nullptr;  // its blocks are of the kept size
  // A block from `spare` where there is one; the block in hand when the
  // reading ends goes there.
  auto nextBlock = [&] {
    if (spare == nullptr || spare->empty()) return NewReadBlock(blockSize);
    ReadBlock reused = std::move(spare->back());
    spare->pop_back();
    return reused;
  };
  ReadBlock block = nextBlock();
  struct GiveBack {
    ReadBlock& block;
    std::vector<ReadBlock>* spare;
    GiveBack(ReadBlock& inHand, std::vector<ReadBlock>* to) : block(inHand), spare(to) {}
    GiveBack(const GiveBack&) = delete;
    GiveBack& operator=(const GiveBack&) = delete;
    ~GiveBack() {
      if (spare == nullptr || !block) return;
      try {
        spare->push_back(std::move(block));
      } catch (const std::bad_alloc&) {  // then the block is freed
      }
    }
  } giveBack(block, spare);
  std::vector<std::string_view> lines;
  // After each line handed out: where the next one starts, and the lines
  // counted up to there.
  std::vector<std::pair<std::size_t, std::uint64_t>> after;
  for (;;) {
    const std::int64_t n = dos.host->ReadAt(record->handle, block.get(), blockSize, ahead.end);
    if (n <= 0) {
      ahead.finished = true;
      ahead.complete = n == 0;
      return ahead;
    }
    const char* const first = block.get();
    const char* const end = first + n;
    const bool last = static_cast<std::size_t>(n) < blockSize;
    lines.clear();
    after.clear();
    std::uint64_t counted = 0;
    const char* start = first;  // of the line being looked at
    const char* p = first;
    bool plain = true;
    bool ended = false;    // a byte 26 or the file's end
    bool stopped = false;  // at a line that cannot be handed out, when kept
    for (;;) {
      const char* stop = FindLineStop(p, end);
      if (stop == end) {
        if (last) {
          // The file's last line, with no carriage return after it.
          if (start < end && !plain && keep != nullptr) {
            stopped = true;
            break;
          }
          if (start < end) {
            ++counted;
            if (plain) lines.emplace_back(start, static_cast<std::size_t>(end - start));
            after.emplace_back(static_cast<std::size_t>(n), counted);
            start = end;
          }
          ended = true;
        }
        break;
      }
      if (*stop == kEndOfData) {
        // Bytes before the mark on its line are the file's last line.
        if (start < stop) {
          if (!plain && keep != nullptr) {
            stopped = true;
            break;
          }
          ++counted;
          if (plain) lines.emplace_back(start, static_cast<std::size_t>(stop - start));
          after.emplace_back(static_cast<std::size_t>(stop - first), counted);
          start = stop;
        }
        ended = true;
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
      if (!plain && keep != nullptr) {
        stopped = true;
        break;
      }
      ++counted;
      if (plain) {
        lines.emplace_back(start, static_cast<std::size_t>(stop - start));
        after.emplace_back(static_cast<std::size_t>(next - first), counted);
      }
      start = p = next;
      plain = true;
    }
    const std::size_t taken = visit(lines);
    if (keep != nullptr && taken > 0) {
      // The views handed out stay in the kept block; the next one is
      // another.
      keep->push_back(std::move(block));
      block = nextBlock();
    }
    if (taken < lines.size()) {
      if (taken > 0) {
        ahead.end += static_cast<std::int64_t>(after[taken - 1].first);
        ahead.lines += after[taken - 1].second;
      }
      return ahead;
    }
    ahead.end += start - first;
    ahead.lines += counted;
    if (stopped) {
      ahead.atOtherLine = true;
      return ahead;
    }
    if (ended || start == first) {  // the end, or a line longer than a block
      ahead.finished = true;
      ahead.complete = ended;
      return ahead;
    }
  }
}

}  // namespace tlv
