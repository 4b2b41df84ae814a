// The name matcher: the whole-name table and the indexes of pieces that answer
// the purge's substring question about the user-name list without a pass over
// the list per name. Why these indexes and how they are laid out is told in
// name_matcher.h; every answer equals the plain search over the list.
#include "lib/name_matcher.h"

#ifdef _WIN32
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "runtime/failure.h"

namespace tlv {
namespace {

// Names up to this length are kept inside the table's lines; longer ones
// (which need a record length of 80 bytes or more) in a plain set.
constexpr std::size_t kInlineLength = 62;
// One table line per this many bytes of names: lines come out about half
// full, so most names are found in the first line they hash to.
constexpr std::size_t kPayloadPerLine = 32;
// Candidates are sorted on this many leading bytes.
constexpr std::size_t kSortDepth = 64;
// A sorted candidate list is worth searching once it is this long.
constexpr std::size_t kSortedWorthIt = 64;
// The pieces' buckets are put in order in groups of 2^kLowBits buckets, so
// that a piece's bucket within its group fits in one byte.
constexpr int kLowBits = 8;
// The sampled index of pieces holds the pieces at every this many bytes.
constexpr std::size_t kSampleStep = 2;

// How far ahead the builds fetch the memory they will write to.
constexpr std::size_t kAhead = 16;

constexpr unsigned char kOverflow = 0x80;  // a name hashed here went on further
constexpr unsigned char kUsedMask = 0x3F;  // bytes used after the first

std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t HashName(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ (n * 0x9E3779B97F4A7C15ULL);
  for (; n >= 8; p += 8, n -= 8) {
    h = (h ^ Load64(p)) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
  }
  if (n > 0) {
    std::uint64_t tail = 0;
    for (std::size_t i = 0; i < n; ++i) tail |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 29;
  }
  h *= 0xFF51AFD7ED558CCDULL;
  return h ^ (h >> 32);
}

std::size_t LineOf(std::uint64_t hash, std::size_t lineCount) {
  return static_cast<std::size_t>(((hash >> 32) * lineCount) >> 32);
}

// The four bytes at p as one number, the first byte lowest.
std::uint32_t Quad(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void SetBit(std::vector<std::uint64_t>& bits, std::uint32_t i) {
  bits[i >> 6] |= std::uint64_t{1} << (i & 63);
}

bool TestBit(const std::vector<std::uint64_t>& bits, std::uint32_t i) {
  return (bits[i >> 6] >> (i & 63)) & 1;
}

// Calls visit(start, length) for every name of the list: the pieces between
// the 0 bytes, and a last piece that has no 0 after it.
template <typename Visit>
void ForEachName(const Text& list, Visit visit) {
  const char* const base = list.data();
  const std::size_t n = list.size();
  std::size_t start = 0;
  while (start < n) {
    const void* zero = std::memchr(base + start, 0, n - start);
    const std::size_t end =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - base) : n;
    visit(start, end - start);
    start = end + 1;
  }
}

// What an index of pieces says of a name.
enum class Answer { Found, Absent, Unknown };

}  // namespace

namespace {

// Windows' C library has no aligned_alloc; its aligned blocks have their own
// free.
void* AlignedAllocate(std::size_t alignment, std::size_t bytes) {
#ifdef _WIN32
  void* p = ::_aligned_malloc(bytes, alignment);
#else
  void* p = std::aligned_alloc(alignment, bytes);
#endif
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void FreeHugePages(void* p) {
#ifdef _WIN32
  ::_aligned_free(p);
#else
  std::free(p);
#endif
}

void* AllocateOnHugePages(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes < kHugePage) {
    // Aligned to a cache line, which the table's lines need.
    return AlignedAllocate(64, (bytes + 63) / 64 * 64 + (bytes == 0 ? 64 : 0));
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = AlignedAllocate(kHugePage, rounded);
#ifndef _WIN32
  ::madvise(p, rounded, MADV_HUGEPAGE);  // only a hint; without it, plain pages
#endif
  return p;
}

// The four-byte pieces of the user names (no byte 0 in it) that start at
// every `step`-th byte of the list, by hash bucket (in no particular order
// within a bucket until a bucket is sorted). With a step of 1 that is every
// piece; with a larger step the index is that many times smaller and quicker
// to build, and still finds every occurrence of a name of step + 3 bytes or
// more, since such an occurrence holds a whole piece at an indexed place.
//
// The buckets are filled in passes that each write to a few places at a
// time, since the buckets of a long list are far more than the cache holds:
// every piece first goes to the group of 2^kLowBits buckets that shares the
// top bits of its bucket number, then every group is put in bucket order on
// its own.
struct NameMatcher::PieceIndex {
  using Positions = std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>>;

  const unsigned char* list = nullptr;  // the user-name list
  std::size_t listSize = 0;
  // Pieces are indexed where their position is a multiple of this.
  std::size_t step = 1;
  int bucketShift = 0;  // 32 minus the bits of a bucket number
  // Bucket b holds positions[bucketStart[b] .. bucketStart[b + 1]).
  Positions bucketStart;
  Positions positions;                       // where each piece starts in the list
  std::vector<std::uint64_t> sortedBuckets;  // one bit per bucket

  std::uint32_t Bucket(std::uint32_t quad) const { return (quad * 0x9E3779B1u) >> bucketShift; }

  PieceIndex(const Text& names, std::size_t indexStep, const Tuning& tuning)
      : list(reinterpret_cast<const unsigned char*>(names.data())),
        listSize(names.size()),
        step(indexStep) {
    const int bucketBits = BucketBitsForListSize();
    bucketShift = 32 - bucketBits;
    const std::size_t buckets = std::size_t{1} << bucketBits;
    bucketStart.assign(buckets + 1, 0);
    sortedBuckets.assign(buckets / 64 + 1, 0);
    // Group g holds positions[groupStart[g] .. groupStart[g + 1]).
    std::vector<std::uint32_t> groupStart((std::size_t{1} << (bucketBits - kLowBits)) + 1, 0);
    SizeGroups(groupStart);
    const std::size_t total = groupStart.back();
    positions.resize(total);
    // Each piece's bucket within its group; written in full by the next pass.
    // (On huge pages too: it is written at as many places at once as
    // `positions`.)
    std::vector<std::uint8_t, HugePageAllocator<std::uint8_t>> bucketInGroup(total);
    PlacePiecesInGroups(groupStart, bucketInGroup.data());
    PutGroupsInBucketOrder(groupStart, bucketInGroup.data(), tuning.groupScratchLimit);
    bucketStart[buckets] = static_cast<std::uint32_t>(total);
  }

  // About one bucket per 16 pieces indexed, 2^10 to 2^24 of them.
  int BucketBitsForListSize() const {
    int bits = 10;
    while (bits < 24 && (std::size_t{1} << bits) < listSize / 16 / step) ++bits;
    return bits;
  }

  // First pass: the number of indexed pieces of every group summed up into
  // where each group starts.
  void SizeGroups(std::vector<std::uint32_t>& groupStart) const {
    for (std::size_t p = 0; p + 4 <= listSize; p += step) {
      const std::uint32_t v = Quad(list + p);
      if (((v - 0x01010101u) & ~v & 0x80808080u) != 0) continue;  // holds a byte 0
      ++groupStart[(Bucket(v) >> kLowBits) + 1];
    }
    for (std::size_t g = 1; g < groupStart.size(); ++g) groupStart[g] += groupStart[g - 1];
  }

  // Second pass: every four-byte piece's position into its group, in list
  // order, with its bucket within the group beside it.
  void PlacePiecesInGroups(const std::vector<std::uint32_t>& groupStart,
                           std::uint8_t* bucketInGroup) {
    constexpr std::uint32_t kLowMask = (std::uint32_t{1} << kLowBits) - 1;
    const unsigned char* const s = list;
    const std::size_t n = listSize;
    std::uint32_t* const where = positions.data();
    std::vector<std::uint32_t> next(groupStart.begin(), groupStart.end() - 1);
    for (std::size_t q = 0; q + 4 <= n; q += step) {
      const std::uint32_t v = Quad(s + q);
      if (((v - 0x01010101u) & ~v & 0x80808080u) != 0) continue;  // holds a byte 0
      const std::uint32_t b = Bucket(v);
      const std::uint32_t i = next[b >> kLowBits]++;
      where[i] = static_cast<std::uint32_t>(q);
      bucketInGroup[i] = static_cast<std::uint8_t>(b & kLowMask);
    }
  }

  // Third: each group in bucket order, and the buckets' starts. A group goes
  // through a scratch array of its size; one that is too large for that (a
  // list made of few distinct pieces) is put in order in place, by swapping.
  void PutGroupsInBucketOrder(const std::vector<std::uint32_t>& groupStart,
                              std::uint8_t* bucketInGroup, std::size_t scratchLimit) {
    std::size_t largest = 0;
    for (std::size_t g = 0; g + 1 < groupStart.size(); ++g) {
      largest = std::max<std::size_t>(largest, groupStart[g + 1] - groupStart[g]);
    }
    std::vector<std::uint32_t> scratch(std::min(largest, scratchLimit));
    std::vector<std::uint32_t> next(std::size_t{1} << kLowBits);
    for (std::size_t g = 0; g + 1 < groupStart.size(); ++g) {
      const std::uint32_t first = groupStart[g];
      const std::uint32_t end = groupStart[g + 1];
      std::uint32_t* const groupBuckets = &bucketStart[g << kLowBits];
      StartBucketsOfGroup(groupBuckets, first, end, bucketInGroup, next);
      if (end - first <= scratch.size()) {
        for (std::uint32_t i = first; i < end; ++i) {
          scratch[next[bucketInGroup[i]]++ - first] = positions[i];
        }
        std::copy(scratch.begin(), scratch.begin() + (end - first), positions.begin() + first);
      } else {
        SwapGroupIntoBucketOrder(groupBuckets, end, bucketInGroup, next);
      }
    }
  }

  // Where each bucket of the group positions[first .. end) starts, written to
  // groupBuckets and to next (each bucket's next free place).
  static void StartBucketsOfGroup(std::uint32_t* groupBuckets, std::uint32_t first,
                                  std::uint32_t end, const std::uint8_t* bucketInGroup,
                                  std::vector<std::uint32_t>& next) {
    std::fill(groupBuckets, groupBuckets + next.size(), 0);
    for (std::uint32_t i = first; i < end; ++i) ++groupBuckets[bucketInGroup[i]];
    std::uint32_t at = first;
    for (std::size_t k = 0; k < next.size(); ++k) {
      const std::uint32_t count = groupBuckets[k];
      groupBuckets[k] = at;
      next[k] = at;
      at += count;
    }
  }

  // A group in bucket order in place: each piece not yet in its bucket is
  // swapped with the one at its bucket's next free place.
  void SwapGroupIntoBucketOrder(const std::uint32_t* groupBuckets, std::uint32_t end,
                                std::uint8_t* bucketInGroup, std::vector<std::uint32_t>& next) {
    for (std::size_t k = 0; k < next.size(); ++k) {
      const std::uint32_t bucketEnd = k + 1 < next.size() ? groupBuckets[k + 1] : end;
      while (next[k] < bucketEnd) {
        const std::uint32_t i = next[k];
        const std::uint8_t key = bucketInGroup[i];
        if (key == k) {
          ++next[k];
        } else {
          const std::uint32_t j = next[key]++;
          std::swap(positions[i], positions[j]);
          std::swap(bucketInGroup[i], bucketInGroup[j]);
        }
      }
    }
  }

  std::size_t Bytes() const {
    return (bucketStart.size() + positions.size()) * sizeof(std::uint32_t) +
           sortedBuckets.size() * sizeof(std::uint64_t);
  }

  // The suffix at p against the first k bytes of `name` (which holds no 0):
  // negative, 0 when the suffix starts with them, or positive.
  int ComparePrefix(std::size_t p, std::string_view name, std::size_t k) const {
    const std::size_t available = std::min(k, listSize - p);
    const int r = std::memcmp(list + p, name.data(), available);
    if (r != 0) return r;
    return available < k ? -1 : 0;
  }

  bool SuffixLess(std::uint32_t a, std::uint32_t b) const {
    for (std::size_t i = 0; i < kSortDepth; ++i) {
      const unsigned ca = a + i < listSize ? list[a + i] : 0;
      const unsigned cb = b + i < listSize ? list[b + i] : 0;
      if (ca != cb) return ca < cb;
      if (ca == 0) return false;
    }
    return false;
  }

  void EnsureSorted(std::uint32_t b) {
    if (TestBit(sortedBuckets, b)) return;
    std::sort(positions.begin() + bucketStart[b], positions.begin() + bucketStart[b + 1],
              [this](std::uint32_t x, std::uint32_t y) { return SuffixLess(x, y); });
    SetBit(sortedBuckets, b);
  }

  // Halving search among the sorted positions of bucket b, which holds every
  // occurrence of the name's first four bytes.
  bool SearchSorted(std::uint32_t b, std::string_view name) {
    EnsureSorted(b);
    const std::size_t k = std::min(name.size(), kSortDepth);
    const auto bucketEnd = positions.begin() + bucketStart[b + 1];
    auto first =
        std::partition_point(positions.begin() + bucketStart[b], bucketEnd,
                             [&](std::uint32_t p) { return ComparePrefix(p, name, k) < 0; });
    for (auto it = first; it != bucketEnd; ++it) {
      if (ComparePrefix(*it, name, k) != 0) return false;
      if (name.size() <= kSortDepth) return true;
      if (*it + name.size() <= listSize && std::memcmp(list + *it, name.data(), name.size()) == 0) {
        return true;
      }
    }
    return false;
  }

  // Whether a name of four bytes or more (and no byte 0) occurs. Unknown
  // when this index cannot tell: a short name that may occur with no indexed
  // piece inside it, or (with a step above 1) a name whose rarest piece in
  // some class occurs more than scanLimit times or more often than the
  // candidates left to check, `*budget`, which each check uses up.
  Answer Find(std::string_view name, std::size_t scanLimit, std::size_t* budget = nullptr) {
    const auto* x = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t m = name.size();
    // An occurrence at list position s holds indexed pieces at the offsets j
    // with s + j a multiple of the step: one class of offsets per remainder.
    // Every occurrence in a class holds each of its pieces, so the rarest one
    // gives the candidates.
    const std::size_t classes = std::min(step, m - 3);
    for (std::size_t a = 0; a < classes; ++a) {
      std::size_t best = std::numeric_limits<std::size_t>::max();
      std::size_t bestOffset = 0;
      std::uint32_t bestBucket = 0;
      for (std::size_t j = a; j + 4 <= m; j += step) {
        const std::uint32_t b = Bucket(Quad(x + j));
        const std::size_t size = bucketStart[b + 1] - bucketStart[b];
        if (size < best) {
          best = size;
          bestOffset = j;
          bestBucket = b;
        }
      }
      if (best == 0) continue;  // no occurrence in this class
      if (step == 1) {
        const std::uint32_t firstBucket = Bucket(Quad(x));
        if (best > scanLimit || (best > kSortedWorthIt && TestBit(sortedBuckets, firstBucket))) {
          return SearchSorted(firstBucket, name) ? Answer::Found : Answer::Absent;
        }
      } else if (best > scanLimit || best > *budget) {
        return Answer::Unknown;
      } else {
        *budget -= best;
      }
      const std::uint32_t last = bucketStart[bestBucket + 1];
      for (std::uint32_t i = bucketStart[bestBucket]; i < last; ++i) {
        if (i + kAhead < last) __builtin_prefetch(list + positions[i + kAhead]);
        const std::size_t p = positions[i];
        if (p < bestOffset || p - bestOffset + m > listSize) continue;
        if (std::memcmp(list + p - bestOffset, x, m) == 0) return Answer::Found;
      }
    }
    return classes == step ? Answer::Absent : Answer::Unknown;
  }
};

// One bit for every piece of one, two and three bytes the list holds (none
// holding byte 0), which answers the names of three bytes or less.
struct NameMatcher::ShortPieces {
  std::vector<std::uint64_t> singles = std::vector<std::uint64_t>(4);
  std::vector<std::uint64_t> pairs = std::vector<std::uint64_t>((1u << 16) / 64);
  std::vector<std::uint64_t> triples = std::vector<std::uint64_t>((1u << 24) / 64);

  explicit ShortPieces(const Text& names) {
    const auto* s = reinterpret_cast<const unsigned char*>(names.data());
    const std::size_t n = names.size();
    for (std::size_t p = 0; p < n; ++p) {
      if (p + 2 + kAhead < n) {
        const std::size_t ahead = p + kAhead;
        __builtin_prefetch(&triples[(static_cast<std::uint32_t>(s[ahead]) |
                                     static_cast<std::uint32_t>(s[ahead + 1]) << 8 |
                                     static_cast<std::uint32_t>(s[ahead + 2]) << 16) >>
                                    6],
                           1);
      }
      if (s[p] == 0) continue;
      SetBit(singles, s[p]);
      if (p + 1 >= n || s[p + 1] == 0) continue;
      SetBit(pairs, static_cast<std::uint32_t>(s[p]) | static_cast<std::uint32_t>(s[p + 1]) << 8);
      if (p + 2 >= n || s[p + 2] == 0) continue;
      SetBit(triples, static_cast<std::uint32_t>(s[p]) | static_cast<std::uint32_t>(s[p + 1]) << 8 |
                          static_cast<std::uint32_t>(s[p + 2]) << 16);
    }
  }

  std::size_t Bytes() const {
    return (singles.size() + pairs.size() + triples.size()) * sizeof(std::uint64_t);
  }

  bool Contains(std::string_view name) const {
    const auto* x = reinterpret_cast<const unsigned char*>(name.data());
    switch (name.size()) {
      case 1:
        return TestBit(singles, x[0]);
      case 2:
        return TestBit(pairs, static_cast<std::uint32_t>(x[0]) | x[1] << 8);
      default:
        return TestBit(triples, static_cast<std::uint32_t>(x[0]) | x[1] << 8 | x[2] << 16);
    }
  }
};

// Names answered together by one pass over the list. Each name is keyed by
// two pieces of it that start at neighbouring bytes: eight bytes long for a
// name of nine bytes or more, four for a shorter one. Whatever place of the
// list an occurrence starts at, one of the two keys starts at an even place,
// so the pass looks only at every second place (a name of four bytes, which
// has one key, at the odd place after it as well). The pair is the one the fewest names of the
// batch share, so that names alike (say of the same first name) spread over
// many keys. Each place is looked up in a bitmap of the keys, where a key
// sets two bits of one word and there are about 32 bits per key, so that
// few places pass it by chance; the names of a key that passes are checked
// where they would start.
struct NameMatcher::Batch {
  struct Name {
    std::uint32_t start = 0;  // in `bytes`
    std::uint32_t length = 0;
    bool found = false;
  };
  struct Key {
    std::uint64_t value = 0;
    std::uint32_t name = 0;
    std::uint32_t offset = 0;  // where the key lies in the name
    std::uint32_t next = 0;    // the next key of the same head, plus 1
  };
  // The keys of one length: the bitmap and the heads of their chains.
  struct Keys {
    int filterShift = 64;
    int headShift = 64;
    std::vector<std::uint64_t> filter;
    std::vector<std::uint32_t> heads;  // first key of the head, plus 1
    std::vector<Key> keys;
  };

  std::string bytes;
  std::vector<Name> names;
  std::vector<std::uint32_t> slots;  // by HashName: a name's index plus 1
  std::size_t capacity = 0;
  bool answered = false;

  explicit Batch(std::size_t nameCapacity) : capacity(nameCapacity) {
    std::size_t size = 16;
    while (size < 2 * capacity) size *= 2;
    slots.assign(size, 0);
  }

  void Clear() {
    bytes.clear();
    names.clear();
    std::fill(slots.begin(), slots.end(), 0);
    answered = false;
  }

  // The slot that holds `name`, or the empty one where it would go.
  std::uint32_t& SlotOf(std::string_view name) {
    const auto* x = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = HashName(x, name.size()) & mask;; i = (i + 1) & mask) {
      const std::uint32_t k = slots[i];
      if (k == 0) return slots[i];
      const Name& held = names[k - 1];
      if (held.length == name.size() &&
          std::memcmp(bytes.data() + held.start, name.data(), name.size()) == 0) {
        return slots[i];
      }
    }
  }

  const Name* Find(std::string_view name) {
    const std::uint32_t k = SlotOf(name);
    return k == 0 ? nullptr : &names[k - 1];
  }

  // False when the batch is full.
  bool Add(std::string_view name) {
    std::uint32_t& slot = SlotOf(name);
    if (slot != 0) return true;
    if (names.size() == capacity) return false;
    Name held;
    held.start = static_cast<std::uint32_t>(bytes.size());
    held.length = static_cast<std::uint32_t>(name.size());
    bytes.append(name);
    names.push_back(held);
    slot = static_cast<std::uint32_t>(names.size());
    return true;
  }

  static std::uint64_t KeyHash(std::uint64_t key) {
    const std::uint64_t h = key * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
  }
  // The two bits a key sets in its word of the bitmap.
  static std::uint64_t KeyBits(std::uint64_t hash) {
    return (std::uint64_t{1} << (hash & 63)) | (std::uint64_t{1} << ((hash >> 6) & 63));
  }

  // The keys of `members` (names of nine bytes or more for a key length of
  // 8, of four to eight for 4): the two neighbouring pieces the fewest of
  // them share (a name of four bytes has one).
  Keys MakeKeys(std::size_t keyLength, const std::vector<std::uint32_t>& members) const {
    Keys keys;
    if (members.empty()) return keys;
    const std::uint64_t mask = keyLength == 8 ? ~std::uint64_t{0} : 0xFFFFFFFFULL;
    auto keyAt = [&](const Name& name, std::size_t j) {
      return Load64Bounded(bytes.data() + name.start + j, keyLength) & mask;
    };
    std::vector<std::uint16_t> shared(std::size_t{1} << 16, 0);
    for (std::uint32_t k : members) {
      const Name& name = names[k];
      for (std::size_t j = 0; j + keyLength <= name.length; ++j) {
        std::uint16_t& count = shared[KeyHash(keyAt(name, j)) >> 48];
        if (count != std::numeric_limits<std::uint16_t>::max()) ++count;
      }
    }
    for (std::uint32_t k : members) {
      const Name& name = names[k];
      const std::size_t pieces = name.length - keyLength + 1;
      std::size_t best = std::numeric_limits<std::size_t>::max();
      std::size_t bestOffset = 0;
      for (std::size_t j = 0; j + 1 < pieces || j == 0; ++j) {
        std::size_t count = shared[KeyHash(keyAt(name, j)) >> 48];
        if (j + 1 < pieces) count += shared[KeyHash(keyAt(name, j + 1)) >> 48];
        if (count < best) {
          best = count;
          bestOffset = j;
        }
      }
      for (std::size_t j = bestOffset; j < std::min(bestOffset + 2, pieces); ++j) {
        keys.keys.push_back({keyAt(name, j), k, static_cast<std::uint32_t>(j), 0});
      }
    }
    // Half a word per key: each sets two bits of one word.
    int filterBits = 4;
    while (filterBits < 20 && (std::size_t{1} << filterBits) < keys.keys.size() / 2) ++filterBits;
    int headBits = 4;
    while (headBits < 22 && (std::size_t{1} << headBits) < 2 * keys.keys.size()) ++headBits;
    keys.filterShift = 64 - filterBits;
    keys.headShift = 64 - headBits;
    keys.filter.assign(std::size_t{1} << filterBits, 0);
    keys.heads.assign(std::size_t{1} << headBits, 0);
    for (std::uint32_t i = 0; i < keys.keys.size(); ++i) {
      Key& key = keys.keys[i];
      const std::uint64_t h = KeyHash(key.value);
      keys.filter[h >> keys.filterShift] |= KeyBits(h);
      std::uint32_t& head = keys.heads[h >> keys.headShift];
      key.next = head;
      head = i + 1;
    }
    return keys;
  }

  // The bytes at p (fewer than 8 when `available` is less), the first lowest.
  static std::uint64_t Load64Bounded(const char* p, std::size_t available) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, std::min<std::size_t>(8, available));
    return v;
  }

  // Checks the names of the keys at place p that equal `value`; false when
  // every name is found or the checks have run out.
  bool CheckPlace(const Keys& keys, std::uint64_t value, const unsigned char* list,
                  std::size_t listSize, std::size_t p, std::size_t& checks, std::size_t& left) {
    for (std::uint32_t i = keys.heads[KeyHash(value) >> keys.headShift]; i != 0;) {
      const Key& key = keys.keys[i - 1];
      i = key.next;
      if (checks-- == 0) return false;
      Name& name = names[key.name];
      if (key.value != value || name.found || p < key.offset) continue;
      const std::size_t start = p - key.offset;
      if (start + name.length > listSize) continue;
      if (std::memcmp(list + start, bytes.data() + name.start, name.length) == 0) {
        name.found = true;
        if (--left == 0) return false;
      }
    }
    return true;
  }

  // One pass over the list. False when it was given up, having checked more
  // than `checks` places.
  bool Answer(const unsigned char* list, std::size_t listSize, std::size_t checks) {
    std::vector<std::uint32_t> longNames;
    std::vector<std::uint32_t> shortNames;
    bool oneKey = false;  // some name has only four bytes, so one key
    for (std::uint32_t k = 0; k < names.size(); ++k) {
      (names[k].length >= 9 ? longNames : shortNames).push_back(k);
      oneKey = oneKey || names[k].length == 4;
    }
    const Keys longKeys = MakeKeys(8, longNames);
    const Keys shortKeys = MakeKeys(4, shortNames);
    std::size_t left = names.size();
    // An empty class has a bitmap of two empty words that nothing passes.
    static constexpr std::uint64_t kNothing[2] = {0, 0};
    const std::uint64_t* const longBits = longNames.empty() ? kNothing : longKeys.filter.data();
    const std::uint64_t* const shortBits = shortNames.empty() ? kNothing : shortKeys.filter.data();
    const int longBy = longNames.empty() ? 63 : longKeys.filterShift;
    const int shortBy = shortNames.empty() ? 63 : shortKeys.filterShift;
    auto passes = [](const std::uint64_t* bits, int by, std::uint64_t value) {
      const std::uint64_t h = KeyHash(value);
      const std::uint64_t want = KeyBits(h);
      return (bits[h >> by] & want) == want;
    };
    auto checkShort = [&](std::size_t place) {
      return CheckPlace(shortKeys, Quad(list + place), list, listSize, place, checks, left);
    };
    // Every second place; a name of four bytes is looked for at the odd
    // place after each as well. The places that pass no bitmap are skipped
    // in a tight loop of their own.
    std::size_t p = 0;
    const std::size_t last = listSize >= 9 ? listSize - 9 : 0;
    while (listSize >= 9 && p <= last) {
      for (; p <= last; p += 2) {
        const std::uint64_t word = Load64(list + p);
        if (passes(longBits, longBy, word) || passes(shortBits, shortBy, word & 0xFFFFFFFFULL) ||
            (oneKey && passes(shortBits, shortBy, (word >> 8) & 0xFFFFFFFFULL))) {
          break;
        }
      }
      if (p > last) break;
      const std::uint64_t word = Load64(list + p);
      if (!longNames.empty() && !CheckPlace(longKeys, word, list, listSize, p, checks, left)) {
        return left == 0;
      }
      if (!shortNames.empty() && !checkShort(p)) return left == 0;
      if (oneKey && !checkShort(p + 1)) return left == 0;
      p += 2;
    }
    for (; p + 4 <= listSize; ++p) {  // the last few places, one by one
      if (p + 8 <= listSize && !longNames.empty() &&
          !CheckPlace(longKeys, Load64(list + p), list, listSize, p, checks, left)) {
        return left == 0;
      }
      if (!shortNames.empty() && !checkShort(p)) return left == 0;
    }
    return true;
  }

  std::size_t Bytes() const {
    return bytes.capacity() + names.capacity() * sizeof(Name) +
           slots.size() * sizeof(std::uint32_t);
  }
};

NameMatcher::NameMatcher(const Text& userNames) : NameMatcher(userNames, Tuning{}) {}

NameMatcher::NameMatcher(const Text& userNames, const Tuning& tuning)
    : names_(userNames),
      tuning_(tuning),
      sampledCandidatesLeft_(userNames.size() / tuning.sampledBudgetShare),
      plainSearchesLeft_(tuning.plainSearches),
      keptRoomLeft_(std::max<std::size_t>(std::size_t{1} << 16, userNames.size() / 4)) {
  try {
    BuildWholeNames();
  } catch (const std::bad_alloc&) {
    FatalError(kErrOutOfMemory);
  }
}

NameMatcher::~NameMatcher() = default;

void NameMatcher::BuildWholeNames() {
  std::size_t payload = 0;
  ForEachName(names_, [&](std::size_t start, std::size_t length) {
    if (length > kInlineLength) {
      longNames_.insert(std::string_view(names_.data() + start, length));
    } else if (length > 0) {
      payload += length + 1;
    }
  });
  if (payload == 0) return;
  lines_.assign(payload / kPayloadPerLine + 1, Line{});
  const std::size_t lineCount = lines_.size();
  const auto* s = reinterpret_cast<const unsigned char*>(names_.data());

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
    std::size_t i = name.line;
    for (std::size_t step = 0; step < lineCount; ++step) {
      unsigned char* line = lines_[i].bytes;
      const std::size_t used = line[0] & kUsedMask;
      if (used + 1 + name.length <= sizeof(Line) - 1) {
        line[1 + used] = static_cast<unsigned char>(name.length);
        std::memcpy(line + 2 + used, s + name.start, name.length);
        line[0] = static_cast<unsigned char>(line[0] + 1 + name.length);
        return;
      }
      line[0] |= kOverflow;
      if (++i == lineCount) i = 0;
    }
    // No line has room left for it (a small table of many short names and a
    // long one): the name goes to the set of long names instead.
    longNames_.insert(std::string_view(names_.data() + name.start, name.length));
  };
  ForEachName(names_, [&](std::size_t start, std::size_t length) {
    if (length == 0 || length > kInlineLength) return;
    Pending& slot = ring[queued++ % kAhead];
    if (queued > kAhead) insert(slot);
    const std::uint64_t hash = HashName(s + start, length);
    slot = {start, length, LineOf(hash, lineCount)};
    __builtin_prefetch(&lines_[slot.line], 1);
  });
  for (std::size_t k = queued > kAhead ? queued - kAhead : 0; k < queued; ++k) {
    insert(ring[k % kAhead]);
  }
}

bool NameMatcher::IsWholeName(std::string_view name) const {
  if (name.size() > kInlineLength || lines_.empty()) return IsWholeName(name, 0);
  return IsWholeName(name,
                     HashName(reinterpret_cast<const unsigned char*>(name.data()), name.size()));
}

bool NameMatcher::IsWholeName(std::string_view name, std::uint64_t hash) const {
  if (name.size() > kInlineLength) return longNames_.count(name) != 0;
  if (lines_.empty()) return false;
  const auto* x = reinterpret_cast<const unsigned char*>(name.data());
  std::size_t i = LineOf(hash, lines_.size());
  for (std::size_t step = 0; step < lines_.size(); ++step) {
    const unsigned char* line = lines_[i].bytes;
    const std::size_t end = 1 + (line[0] & kUsedMask);
    for (std::size_t k = 1; k < end; k += 1 + line[k]) {
      if (line[k] == name.size() && std::memcmp(line + k + 1, x, name.size()) == 0) return true;
    }
    if ((line[0] & kOverflow) == 0) return false;
    if (++i == lines_.size()) i = 0;
  }
  // Every line overflowed: a name that found no room is in the set.
  return longNames_.count(name) != 0;
}

void NameMatcher::Prefetch(std::string_view name) const {
  if (name.empty() || name.size() > kInlineLength || lines_.empty()) return;
  const auto* x = reinterpret_cast<const unsigned char*>(name.data());
  __builtin_prefetch(&lines_[LineOf(HashName(x, name.size()), lines_.size())]);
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
    const Answer answer =
        Built(sampledPieces_, kSampleStep, tuning_).Find(name, scanLimit, &sampledCandidatesLeft_);
    if (answer != Answer::Unknown) return answer == Answer::Found;
    // A short name not found at the sampled places, or one made of common
    // pieces: the plain search while it stays cheap, then the full index.
    if (plainSearchesLeft_ > 0) {
      --plainSearchesLeft_;
      return Search(names_, Text(name)) != 0;
    }
  }
  return Built(pieces_, std::size_t{1}, tuning_).Find(name, tuning_.scanLimit) == Answer::Found;
}

bool NameMatcher::Contains(const Text& name) {
  if (names_.empty()) return false;
  if (name.empty()) return true;
  // A name holding byte 0 may run from one user's name into the next.
  if (name.find('\0') != Text::npos) return Search(names_, name) != 0;
  if (IsWholeName(name)) return true;
  if (!kept_.empty()) {
    const auto it = kept_.find(name);
    if (it != kept_.end()) return it->second;
  }
  if (batch_ && batch_->answered) {
    if (const Batch::Name* held = batch_->Find(name)) return held->found;
  }
  return ContainsPiece(name);
}

std::size_t NameMatcher::ExpectNames(const std::vector<std::string_view>& names) {
  if (batchesGivenUp_) return 0;
  try {
    if (!batch_) {
      const std::size_t capacity = tuning_.batchNames != 0
                                       ? tuning_.batchNames
                                       : std::max<std::size_t>(1024, names_.size() / 512);
      batch_ = std::make_unique<Batch>(capacity);
    } else if (batch_->answered) {
      batch_->Clear();
    }
    // The table lines of the names are fetched kAhead names before they
    // are looked at.
    std::uint64_t hashes[kAhead];
    auto hashOf = [&](std::size_t i) {
      const std::string_view name = names[i];
      const std::uint64_t hash =
          HashName(reinterpret_cast<const unsigned char*>(name.data()), name.size());
      if (!lines_.empty()) __builtin_prefetch(&lines_[LineOf(hash, lines_.size())]);
      return hash;
    };
    for (std::size_t i = 0; i < std::min(kAhead, names.size()); ++i) hashes[i] = hashOf(i);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::uint64_t hash = hashes[i % kAhead];
      if (i + kAhead < names.size()) hashes[i % kAhead] = hashOf(i + kAhead);
      const std::string_view name = names[i];
      // The bitmaps answer short names, and a name holding byte 0 is
      // searched for directly.
      if (name.size() <= 3 || name.find('\0') != std::string_view::npos) continue;
      if (names_.size() > std::numeric_limits<std::uint32_t>::max() - 8) continue;
      if (IsWholeName(name, hash) || kept_.count(name) != 0) continue;
      if (!batch_->Add(name)) return i;
    }
  } catch (const std::bad_alloc&) {
    FatalError(kErrOutOfMemory);
  }
  return names.size();
}

void NameMatcher::AnswerExpected() {
  if (!batch_ || batch_->answered) return;
  const std::size_t share = std::max<std::size_t>(1, tuning_.batchCheckShare);
  try {
    batch_->answered = batch_->names.empty() ||
                       batch_->Answer(reinterpret_cast<const unsigned char*>(names_.data()),
                                      names_.size(), names_.size() / share + tuning_.batchChecks);
  } catch (const std::bad_alloc&) {
    FatalError(kErrOutOfMemory);
  }
  if (!batch_->answered) {
    // Names whose pieces are this common: the indexes answer them.
    batch_.reset();
    batchesGivenUp_ = true;
    return;
  }
  KeepAnswers();
}

void NameMatcher::KeepAnswers() {
  // About what a kept name costs besides its bytes: its entry in the map.
  constexpr std::size_t kPerName = 64;
  const std::size_t cost = batch_->bytes.size() + kPerName * batch_->names.size();
  if (batch_->names.empty() || cost > keptRoomLeft_) return;
  keptRoomLeft_ -= cost;
  try {
    // The names' bytes stay where they are in the deque, whose elements
    // never move, so the map's views of them stay good.
    keptNames_.push_back(batch_->bytes);
    const std::string& bytes = keptNames_.back();
    for (const Batch::Name& name : batch_->names) {
      kept_.emplace(std::string_view(bytes.data() + name.start, name.length), name.found);
    }
  } catch (const std::bad_alloc&) {
    FatalError(kErrOutOfMemory);
  }
}

void NameMatcher::FindWholeNames(const std::vector<std::string_view>& names,
                                 std::vector<char>& whole) const {
  whole.assign(names.size(), 0);
  if (lines_.empty() && longNames_.empty()) return;
  std::uint64_t hashes[kAhead];
  auto hashOf = [&](std::size_t i) {
    const std::string_view name = names[i];
    const std::uint64_t hash =
        HashName(reinterpret_cast<const unsigned char*>(name.data()), name.size());
    if (!lines_.empty()) __builtin_prefetch(&lines_[LineOf(hash, lines_.size())]);
    return hash;
  };
  for (std::size_t i = 0; i < std::min(kAhead, names.size()); ++i) hashes[i] = hashOf(i);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint64_t hash = hashes[i % kAhead];
    if (i + kAhead < names.size()) hashes[i % kAhead] = hashOf(i + kAhead);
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
