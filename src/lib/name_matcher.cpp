// The name matcher's front: the table of whole user names, and which of the
// other ways answers a name that is none. Why these ways and how they are
// laid out is told in name_matcher.h; every answer equals the plain search
// over the list.
#include "lib/name_matcher.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "lib/in_parts.h"
#include "lib/name_batch.h"
#include "lib/name_hashing.h"
#include "lib/piece_index.h"
#include "lib/short_pieces.h"
#include "runtime/failure.h"

namespace tlv {

using matching::HashName;
using matching::kAhead;
using matching::NameBatch;
using matching::PieceAnswer;
using matching::PieceIndex;
using matching::ShortPieces;

namespace {

// A list this long is passed over by two threads where there are two
// processors: a thread pays for itself once the pass takes some
// milliseconds. The builds for the sanitizers share every pass.
#ifdef TLVMNT_SHARED_PASS_BYTES
constexpr std::size_t kSharedPassBytes = TLVMNT_SHARED_PASS_BYTES;
#else
constexpr std::size_t kSharedPassBytes = std::size_t{4} << 20;
#endif
// How many threads can run at once, asked once.
std::size_t ProcessorsAtHand() {
  static const std::size_t processors = std::thread::hardware_concurrency();
  return processors;
}

// Names up to this length are kept inside the table's lines; longer ones
// (which need a record length of 80 bytes or more) in a plain set.
constexpr std::size_t kInlineLength = 62;
// One table line per this many bytes of names: lines come out a little over
// half full, so that most names are found in the first line they hash to
// and seldom go on to the next (at 44 bytes a line, two thirds full, the
// lookups among five million names took a sixth longer; denser still, much
// longer), while the table stays small (at 32 bytes it is a fifth larger
// again for little gain).
constexpr std::size_t kPayloadPerLine = 36;
// The sampled index of pieces holds the pieces at every this many bytes.
constexpr std::size_t kSampleStep = 2;

constexpr unsigned char kOverflow = 0x80;  // a name hashed here went on further
constexpr unsigned char kUsedMask = 0x3F;  // bytes used after the first

std::size_t LineOf(std::uint64_t hash, std::size_t lineCount) {
  return static_cast<std::size_t>(((hash >> 32) * lineCount) >> 32);
}

// The half of the table a line is in, as the first line and the one after
// its last: a name that finds no room in its own line goes on to the next
// ones of its half, back to the half's first after its last.
std::pair<std::size_t, std::size_t> HalfOf(std::size_t line, std::size_t lineCount) {
  const std::size_t half = lineCount / 2;
  return line < half ? std::pair<std::size_t, std::size_t>{0, half}
                     : std::pair<std::size_t, std::size_t>{half, lineCount};
}

// Calls visit(start, length) for every name of the list's bytes from `from`
// up to `to`: the pieces between the 0 bytes, and a last piece that has no 0
// after it.
template <typename Visit>
void ForEachName(const char* base, std::size_t from, std::size_t n, Visit visit) {
  std::size_t start = from;
  while (start < n) {
    const void* zero = std::memchr(base + start, 0, n - start);
    const std::size_t end =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - base) : n;
    visit(start, end - start);
    start = end + 1;
  }
}

}  // namespace

NameMatcher::NameMatcher(const Text& userNames) : NameMatcher(userNames, Tuning{}) {}

NameMatcher::NameMatcher(const Text& userNames, const Tuning& tuning)
    : NameMatcher(userNames, tuning, nullptr) {}

NameMatcher::NameMatcher(const Text& userNames, TableAhead& ahead)
    : NameMatcher(userNames, Tuning{}, &ahead) {}

NameMatcher::NameMatcher(const Text& userNames, const Tuning& tuning, TableAhead* ahead)
    : names_(userNames),
      tuning_(tuning),
      sampledCandidatesLeft_(userNames.size() / tuning.sampledBudgetShare),
      plainSearchesLeft_(tuning.plainSearches),
      keptRoomLeft_(std::max<std::size_t>(std::size_t{1} << 16, userNames.size() / 4)) {
  try {
    tableMadeAhead_ = ahead != nullptr && ahead->Take(lines_, longNames_);
    if (!tableMadeAhead_) BuildWholeNames();
  } catch (const std::bad_alloc&) {
    FatalError(kErrOutOfMemory);
  }
}

NameMatcher::~NameMatcher() = default;

std::size_t NameMatcher::ThreadsFor(bool worthAThread) const {
  if (tuning_.passThreads != 0) return tuning_.passThreads;
  return worthAThread && names_.size() >= kSharedPassBytes && ProcessorsAtHand() > 1 ? 2 : 1;
}

void NameMatcher::BuildWholeNames() {
  if (names_.empty()) return;
  // Sized by the list's bytes, which are each name's bytes and its byte 0
  // (a little more than the names the lines hold when some are long or
  // empty), so that the list is gone through once.
  // Left as they come here: each half is cleared by the thread that fills
  // it, which lays its pages in side by side with the other.
  lines_.resize((names_.size() + 1) / kPayloadPerLine + 1);
  // The halves of the table are filled side by side where the list is
  // long, each by a thread that goes through the whole list and takes the
  // names of its half; in the same order as one thread would, so the table
  // comes out the same.
  const std::size_t parts = std::min<std::size_t>(ThreadsFor(true), 2);
  std::vector<std::vector<std::string_view>> toSet(parts);
  std::vector<char> outOfMemory(parts, 0);
  RunInParts(parts, [&](std::size_t part) {
    try {
      FillHalves(parts == 1 ? 2 : part, toSet[part]);
    } catch (const std::bad_alloc&) {
      outOfMemory[part] = 1;
    }
  });
  if (std::find(outOfMemory.begin(), outOfMemory.end(), 1) != outOfMemory.end()) {
    throw std::bad_alloc();
  }
  for (const std::vector<std::string_view>& names : toSet) {
    longNames_.insert(names.begin(), names.end());
  }
}

void NameMatcher::FillHalves(std::size_t half, std::vector<std::string_view>& toSet) {
  const std::size_t lineCount = lines_.size();
  const std::size_t firstCleared = half == 1 ? lineCount / 2 : 0;
  const std::size_t endCleared = half == 0 ? lineCount / 2 : lineCount;
  std::memset(static_cast<void*>(lines_.data() + firstCleared), 0,
              (endCleared - firstCleared) * sizeof(Line));
  FillLines(names_.data(), 0, names_.size(), lines_.data(), lineCount, half, toSet);
}

void NameMatcher::FillLines(const char* list, std::size_t from, std::size_t to, Line* lines,
                            std::size_t lineCount, std::size_t half,
                            std::vector<std::string_view>& toSet) {
  const auto* s = reinterpret_cast<const unsigned char*>(list);

  // The names go in kAhead behind the reading of the list, so that each
  // one's line has been fetched by the time it is written.
  struct Pending {
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t line = 0;
  };
  Pending ring[kAhead];
  std::size_t queued = 0;
  auto insert = [&](const Pending& name) {
    const auto [first, end] = HalfOf(name.line, lineCount);
    std::size_t i = name.line;
    for (std::size_t step = first; step < end; ++step) {
      unsigned char* line = lines[i].bytes;
      const std::size_t used = line[0] & kUsedMask;
      if (used + 1 + name.length <= sizeof(Line) - 1) {
        line[1 + used] = static_cast<unsigned char>(name.length);
        std::memcpy(line + 2 + used, s + name.start, name.length);
        line[0] = static_cast<unsigned char>(line[0] + 1 + name.length);
        return;
      }
      line[0] |= kOverflow;
      if (++i == end) i = first;
    }
    // No line of its half has room left for it (a small table of many
    // short names and a long one): the name goes to the set of long names
    // instead.
    toSet.emplace_back(list + name.start, name.length);
  };
  ForEachName(list, from, to, [&](std::size_t start, std::size_t length) {
    if (length > kInlineLength) {
      if (half != 1) toSet.emplace_back(list + start, length);
      return;
    }
    if (length == 0) return;
    const std::uint64_t hash = HashName(s + start, length);
    const std::size_t home = LineOf(hash, lineCount);
    if (half != 2 && (home < lineCount / 2 ? 0 : 1) != half) return;
    Pending& slot = ring[queued++ % kAhead];
    if (queued > kAhead) insert(slot);
    slot = {start, length, home};
    __builtin_prefetch(&lines[slot.line], 1);
  });
  for (std::size_t k = queued > kAhead ? queued - kAhead : 0; k < queued; ++k) {
    insert(ring[k % kAhead]);
  }
}

NameMatcher::TableAhead::TableAhead(const Text& list) : TableAhead(list, kSharedPassBytes) {}

NameMatcher::TableAhead::TableAhead(const Text& list, std::size_t fromBytes)
    : list_(list), fromBytes_(fromBytes) {}

NameMatcher::TableAhead::~TableAhead() { Stop(); }

void NameMatcher::TableAhead::Expect(std::size_t bytes) {
  if (expected_) return;
  expected_ = true;
  if (bytes < fromBytes_ || (fromBytes_ > 0 && ProcessorsAtHand() < 2)) return;
  try {
    // Left as they come: the thread clears them.
    lines_.resize((bytes + 1) / kPayloadPerLine + 1);
    base_ = list_.data();
    final_ = list_.size();
    thread_ = std::thread([this] { Fill(); });
  } catch (const std::exception&) {  // no memory, or no thread to be had
    std::vector<Line, HugePageAllocator<Line>>().swap(lines_);
  }
}

void NameMatcher::TableAhead::Grown() {
  if (!Making()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    final_ = list_.size();
  }
  grown_.notify_one();
}

void NameMatcher::TableAhead::GiveUp() {
  expected_ = true;
  Stop();
  std::vector<Line, HugePageAllocator<Line>>().swap(lines_);
  std::vector<std::string_view>().swap(toSet_);
}

void NameMatcher::TableAhead::Stop() {
  if (!Making()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  grown_.notify_one();
  thread_.join();
}

void NameMatcher::TableAhead::Fill() {
  // At most this many bytes of the list between two looks at whether the
  // table is still wanted.
  constexpr std::size_t kStretch = std::size_t{1} << 20;
  try {
    std::memset(static_cast<void*>(lines_.data()), 0, lines_.size() * sizeof(Line));
    std::size_t done = 0;
    for (;;) {
      std::size_t upTo = 0;
      bool ended = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        grown_.wait(lock, [&] { return stop_ || ended_ || final_ > done; });
        if (stop_) return;
        upTo = final_;
        ended = ended_;
      }
      // A stretch ends after a name's byte 0.
      if (upTo - done > kStretch) {
        const void* zero = std::memchr(base_ + done + kStretch, 0, upTo - done - kStretch);
        const std::size_t all = upTo;
        if (zero != nullptr) {
          upTo = static_cast<std::size_t>(static_cast<const char*>(zero) - base_) + 1;
          ended = ended && upTo == all;
        }
      }
      FillLines(base_, done, upTo, lines_.data(), lines_.size(), 2, toSet_);
      done = upTo;
      if (ended) {
        const std::lock_guard<std::mutex> lock(mutex_);
        filled_ = done;
        return;
      }
    }
  } catch (const std::exception&) {  // out of memory for a long name
    const std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
  }
}

bool NameMatcher::TableAhead::Take(std::vector<Line, HugePageAllocator<Line>>& lines,
                                   std::unordered_set<std::string_view>& longNames) {
  if (!Making()) return false;
  if (list_.data() != base_ || list_.empty()) {
    GiveUp();
    return false;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    final_ = list_.size();
    ended_ = true;
  }
  grown_.notify_one();
  thread_.join();
  // A table sized for a list much shorter than it came out would hold
  // too many names a line, one sized for a much longer list takes room
  // for nothing.
  const std::size_t wanted = (list_.size() + 1) / kPayloadPerLine + 1;
  const bool fits = lines_.size() * 10 >= wanted * 9 && lines_.size() * 2 <= wanted * 3;
  if (failed_ || filled_ != list_.size() || !fits) {
    GiveUp();
    return false;
  }
  lines = std::move(lines_);
  longNames.insert(toSet_.begin(), toSet_.end());
  std::vector<std::string_view>().swap(toSet_);
  return true;
}

bool NameMatcher::IsWholeName(std::string_view name) const {
  if (name.size() > kInlineLength || lines_.empty()) return IsWholeName(name, 0);
  return IsWholeName(name, HashOf(name));
}

bool NameMatcher::IsWholeName(std::string_view name, std::uint64_t hash) const {
  if (name.size() > kInlineLength) return longNames_.count(name) != 0;
  if (lines_.empty()) return false;
  const auto* x = reinterpret_cast<const unsigned char*>(name.data());
  std::size_t i = LineOf(hash, lines_.size());
  const auto [first, last] = HalfOf(i, lines_.size());
  for (std::size_t step = first; step < last; ++step) {
    const unsigned char* line = lines_[i].bytes;
    const std::size_t end = 1 + (line[0] & kUsedMask);
    for (std::size_t k = 1; k < end; k += 1 + line[k]) {
      if (line[k] == name.size() && matching::SameBytes(line + k + 1, x, name.size())) return true;
    }
    if ((line[0] & kOverflow) == 0) return false;
    if (++i == last) i = first;
  }
  // Every line of its half overflowed: a name that found no room is in the
  // set.
  return longNames_.count(name) != 0;
}

void NameMatcher::Prefetch(std::string_view name) const {
  if (name.empty() || name.size() > kInlineLength || lines_.empty()) return;
  __builtin_prefetch(&lines_[LineOf(HashOf(name), lines_.size())]);
}

template <typename T, typename... Args>
T& NameMatcher::Built(std::unique_ptr<T>& index, const Args&... args) {
  if (!index) {
    try {
      index = std::make_unique<T>(names_, args...);
    } catch (const std::bad_alloc&) {
      FatalError(kErrOutOfMemory);
    }
  }
  return *index;
}

bool NameMatcher::ContainsPiece(std::string_view name) {
  if (names_.size() > std::numeric_limits<std::uint32_t>::max() - 8) {
    return Search(names_, Text(name)) != 0;  // positions would not fit the index
  }
  if (name.size() <= 3) return Built(shortPieces_).Contains(name);
  if (!pieces_) {
    const std::size_t scanLimit =
        std::max(tuning_.scanLimit, names_.size() / tuning_.sampledScanShare);
    const PieceAnswer answer = Built(sampledPieces_, kSampleStep, tuning_.groupScratchLimit)
                                   .Find(name, scanLimit, &sampledCandidatesLeft_);
    if (answer != PieceAnswer::Unknown) return answer == PieceAnswer::Found;
    // A short name not found at the sampled places, or one made of common
    // pieces: the plain search while it stays cheap, then the full index.
    if (plainSearchesLeft_ > 0) {
      --plainSearchesLeft_;
      return Search(names_, Text(name)) != 0;
    }
  }
  return Built(pieces_, std::size_t{1}, tuning_.groupScratchLimit).Find(name, tuning_.scanLimit) ==
         PieceAnswer::Found;
}

bool NameMatcher::Contains(const Text& name) {
  if (!names_.empty() && !name.empty() && name.find('\0') == Text::npos && IsWholeName(name)) {
    return true;
  }
  return ContainsNoWholeName(name);
}

bool NameMatcher::ContainsNoWholeName(const Text& name) {
  if (names_.empty()) return false;
  if (name.empty()) return true;
  // A name holding byte 0 may run from one user's name into the next.
  if (name.find('\0') != Text::npos) return Search(names_, name) != 0;
  if (!kept_.empty()) {
    const auto it = kept_.find(name);
    if (it != kept_.end()) return it->second;
  }
  if (batch_ && batch_->answered) {
    if (const NameBatch::Name* held = batch_->Find(name)) return held->found;
  }
  return ContainsPiece(name);
}

std::size_t NameMatcher::ExpectNames(const std::vector<std::string_view>& names) {
  return ExpectNames(names, nullptr, nullptr);
}

std::size_t NameMatcher::ExpectNames(const std::vector<std::string_view>& names,
                                     std::vector<char>& whole) {
  return ExpectNames(names, nullptr, &whole);
}

std::size_t NameMatcher::ExpectNames(const std::vector<std::string_view>& names,
                                     const std::vector<std::uint64_t>& hashes,
                                     std::vector<char>& whole) {
  return ExpectNames(names, &hashes, &whole);
}

std::size_t NameMatcher::ExpectNames(const std::vector<std::string_view>& names,
                                     const std::vector<std::uint64_t>* hashes,
                                     std::vector<char>* whole) {
  if (whole != nullptr) {
    whole->assign(names.size(), 0);
  } else if (batchesGivenUp_) {
    return 0;
  }
  try {
    if (batchesGivenUp_) {
      // Nothing is held for answering together any more: the whole names
      // are all there is to tell.
      FindWholeNamesIn(names, hashes, *whole);
      return names.size();
    }
    if (!batch_) {
      const std::size_t capacity = tuning_.batchNames != 0
                                       ? tuning_.batchNames
                                       : std::max<std::size_t>(1024, names_.size() / 512);
      batch_ = std::make_unique<NameBatch>(capacity);
    } else if (batch_->answered) {
      batch_->Clear();
    }
    // Every name's wholeness first (the lookups side by side where there
    // are many), then the others into the batch.
    std::vector<char> ownFlags;
    std::vector<char>& isWhole = whole != nullptr ? *whole : ownFlags;
    FindWholeNamesIn(names, hashes, isWhole);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string_view name = names[i];
      // The bitmaps answer short names, and a name holding byte 0 (never a
      // whole one) is searched for directly; each keeps what the table told.
      if (name.size() <= 3 || names_.size() > std::numeric_limits<std::uint32_t>::max() - 8) {
        continue;
      }
      if (isWhole[i] != 0 || name.find('\0') != std::string_view::npos || kept_.count(name) != 0) {
        continue;
      }
      if (!batch_->Add(name)) {
        std::fill(isWhole.begin() + static_cast<std::ptrdiff_t>(i), isWhole.end(), 0);
        return i;
      }
    }
  } catch (const std::bad_alloc&) {
    FatalError(kErrOutOfMemory);
  }
  return names.size();
}

void NameMatcher::AnswerExpected() {
  if (!batch_ || batch_->answered) return;
  const std::size_t share = std::max<std::size_t>(1, tuning_.batchCheckShare);
  const std::size_t threads = ThreadsFor(true);
  try {
    batch_->answered =
        batch_->names.empty() ||
        batch_->Answer(reinterpret_cast<const unsigned char*>(names_.data()), names_.size(),
                       names_.size() / share + tuning_.batchChecks, threads);
  } catch (const std::bad_alloc&) {
    FatalError(kErrOutOfMemory);
  }
  if (!batch_->answered) {
    // Names whose pieces are this common: the indexes answer them.
    batch_.reset();
    batchesGivenUp_ = true;
    keptEveryAnswer_ = false;
    return;
  }
  KeepAnswers();
}

void NameMatcher::KeepAnswers() {
  // About what a kept name costs besides its bytes: its entry in the map.
  constexpr std::size_t kPerName = 64;
  const std::size_t cost = batch_->bytes.size() + kPerName * batch_->names.size();
  if (batch_->names.empty()) return;
  if (cost > keptRoomLeft_) {
    keptEveryAnswer_ = false;
    return;
  }
  keptRoomLeft_ -= cost;
  answersKept_ = true;
  try {
    // The names' bytes stay where they are in the deque, whose elements
    // never move, so the map's views of them stay good.
    keptNames_.push_back(batch_->bytes);
    const std::string& bytes = keptNames_.back();
    for (const NameBatch::Name& name : batch_->names) {
      kept_.emplace(std::string_view(bytes.data() + name.start, name.length), name.found);
    }
  } catch (const std::bad_alloc&) {
    FatalError(kErrOutOfMemory);
  }
}

std::uint64_t NameMatcher::HashOf(std::string_view name) {
  return HashName(reinterpret_cast<const unsigned char*>(name.data()), name.size());
}

void NameMatcher::FindWholeNames(const std::vector<std::string_view>& names,
                                 std::vector<char>& whole) const {
  FindWholeNamesIn(names, nullptr, whole);
}

void NameMatcher::FindWholeNames(const std::vector<std::string_view>& names,
                                 const std::vector<std::uint64_t>& hashes,
                                 std::vector<char>& whole) const {
  FindWholeNamesIn(names, &hashes, whole);
}

void NameMatcher::FindWholeNamesIn(const std::vector<std::string_view>& names,
                                   const std::vector<std::uint64_t>* hashes,
                                   std::vector<char>& whole) const {
  whole.assign(names.size(), 0);
  if (lines_.empty() && longNames_.empty()) return;
  // Each lookup waits for memory once the table outgrows the cache. The
  // names come from lines read ahead, and the next block of them is read
  // and cut on the other processor meanwhile: a thread of lookups beside
  // that would only take turns with it. Shared only where tuned so.
  const std::size_t parts = std::max<std::size_t>(1, std::min(ThreadsFor(false), names.size()));
  RunInParts(parts, [&](std::size_t part) {
    FindWholeNamesIn(names, hashes, names.size() * part / parts, names.size() * (part + 1) / parts,
                     whole);
  });
}

void NameMatcher::FindWholeNamesIn(const std::vector<std::string_view>& names,
                                   const std::vector<std::uint64_t>* hashes, std::size_t from,
                                   std::size_t to, std::vector<char>& whole) const {
  std::uint64_t ahead[kAhead];
  auto hashOf = [&](std::size_t i) {
    const std::uint64_t hash = hashes != nullptr ? (*hashes)[i] : HashOf(names[i]);
    if (!lines_.empty()) __builtin_prefetch(&lines_[LineOf(hash, lines_.size())]);
    return hash;
  };
  for (std::size_t i = from; i < std::min(from + kAhead, to); ++i) ahead[i % kAhead] = hashOf(i);
  for (std::size_t i = from; i < to; ++i) {
    const std::uint64_t hash = ahead[i % kAhead];
    if (i + kAhead < to) ahead[i % kAhead] = hashOf(i + kAhead);
    whole[i] = !names[i].empty() && IsWholeName(names[i], hash) ? 1 : 0;
  }
}

std::size_t NameMatcher::CountAbsent(const std::vector<std::string_view>& names) {
  std::size_t absent = 0;
  Text name;
  std::size_t answeredUpTo = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k == answeredUpTo) {
      std::vector<std::string_view> coming;
      try {
        coming.assign(names.begin() + static_cast<std::ptrdiff_t>(k), names.end());
      } catch (const std::bad_alloc&) {
        FatalError(kErrOutOfMemory);
      }
      answeredUpTo = k + std::max<std::size_t>(1, ExpectNames(coming));
      AnswerExpected();
    }
    name.assign(names[k]);
    if (!Contains(name)) ++absent;
  }
  return absent;
}

std::size_t NameMatcher::AnsweredTogether() const {
  return batch_ && batch_->answered ? batch_->names.size() : 0;
}

std::size_t NameMatcher::MemoryBytes() const {
  std::size_t bytes = lines_.size() * sizeof(Line);
  for (std::string_view name : longNames_) bytes += sizeof(name) + 2 * sizeof(void*);
  if (pieces_) bytes += pieces_->Bytes();
  if (sampledPieces_) bytes += sampledPieces_->Bytes();
  if (shortPieces_) bytes += shortPieces_->Bytes();
  if (batch_) bytes += batch_->Bytes();
  for (const std::string& held : keptNames_) bytes += held.capacity();
  bytes += kept_.size() * (sizeof(std::string_view) + sizeof(bool) + 2 * sizeof(void*)) +
           kept_.bucket_count() * sizeof(void*);
  return bytes;
}

}  // namespace tlv
