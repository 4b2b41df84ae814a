// An index of the four-byte pieces of the user-name list, for the names
// that are no whole user name.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "lib/huge_pages.h"
#include "lib/name_hashing.h"
#include "runtime/text.h"

namespace tlv::matching {

// Candidates are sorted on this many leading bytes.
inline constexpr std::size_t kSortDepth = 64;
// A sorted candidate list is worth searching once it is this long.
inline constexpr std::size_t kSortedWorthIt = 64;
// The pieces' buckets are put in order in groups of 2^kLowBits buckets, so
// that a piece's bucket within its group fits in one byte.
inline constexpr int kLowBits = 8;

// What an index of pieces says of a name.
enum class PieceAnswer { Found, Absent, Unknown };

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
struct PieceIndex {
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

  PieceIndex(const Text& names, std::size_t indexStep, std::size_t groupScratchLimit)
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
    // (Aligned as `positions` is: it is written at as many places at once.)
    std::vector<std::uint8_t, HugePageAllocator<std::uint8_t>> bucketInGroup(total);
    PlacePiecesInGroups(groupStart, bucketInGroup.data());
    PutGroupsInBucketOrder(groupStart, bucketInGroup.data(), groupScratchLimit);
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
  PieceAnswer Find(std::string_view name, std::size_t scanLimit, std::size_t* budget = nullptr) {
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
          return SearchSorted(firstBucket, name) ? PieceAnswer::Found : PieceAnswer::Absent;
        }
      } else if (best > scanLimit || best > *budget) {
        return PieceAnswer::Unknown;
      } else {
        *budget -= best;
      }
      const std::uint32_t last = bucketStart[bestBucket + 1];
      for (std::uint32_t i = bucketStart[bestBucket]; i < last; ++i) {
        if (i + kAhead < last) __builtin_prefetch(list + positions[i + kAhead]);
        const std::size_t p = positions[i];
        if (p < bestOffset || p - bestOffset + m > listSize) continue;
        if (std::memcmp(list + p - bestOffset, x, m) == 0) return PieceAnswer::Found;
      }
    }
    return classes == step ? PieceAnswer::Absent : PieceAnswer::Unknown;
  }
};

}  // namespace tlv::matching
