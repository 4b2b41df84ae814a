// The one question the purge asks of the user-name list: does this name
// occur anywhere in it (exact, case-sensitive substring search)?
//
// The answer is always the one `Search` gives over the whole list, but found
// through two indexes instead of a pass over the list:
// - a table of the whole user names, built at once, which answers a name that
//   is some user's whole name from a single cache line;
// - for any other name, an index of the four-byte pieces of the user names,
//   built at the first such name. A name that holds no byte 0 can only occur
//   inside one user's name, so its candidates come from the rarest of its
//   four-byte pieces. Names of three bytes or less are looked up in bitmaps of
//   every one-, two- and three-byte piece. When even the rarest piece is
//   common, the user names starting with the name's first four bytes are
//   sorted once and searched by halving.
// A name holding byte 0 is searched for in the whole list directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/text.h"

namespace tlv {

// Memory for the matcher's large arrays: blocks of 2 MiB and more are laid
// on huge pages where the system offers them, so that looking up names at
// random places costs fewer address translations.
template <typename T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}
  T* allocate(std::size_t n);
  void deallocate(T* p, std::size_t) { std::free(p); }
  // Elements made without a value are left as they come (every array is
  // written in full before it is read); with a value, as usual.
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
};

void* AllocateOnHugePages(std::size_t bytes);

template <typename T>
T* HugePageAllocator<T>::allocate(std::size_t n) {
  return static_cast<T*>(AllocateOnHugePages(n * sizeof(T)));
}

class NameMatcher {
 public:
  // Knobs for tests and benchmarks; the defaults suit every list.
  struct Tuning {
    // A name whose rarest four-byte piece occurs more often than this is
    // searched among sorted candidates instead of checked one by one.
    std::size_t scanLimit = 1024;
    // Groups of up to this many pieces are put in bucket order through a
    // scratch array while the index is built, larger ones in place.
    std::size_t groupScratchLimit = std::size_t{1} << 20;
  };

  // `userNames` must outlive the matcher and stay unchanged while it lives.
  explicit NameMatcher(const Text& userNames);
  NameMatcher(const Text& userNames, const Tuning& tuning);
  ~NameMatcher();
  NameMatcher(const NameMatcher&) = delete;
  NameMatcher& operator=(const NameMatcher&) = delete;

  // True when `name` occurs in the list; the empty name is found in any
  // non-empty list and nothing is found in an empty list.
  bool Contains(const Text& name) const;

  // A hint that `name` will be asked for soon: its table line is fetched into
  // the cache meanwhile. Changes no answer.
  void Prefetch(std::string_view name) const;

  // Whether a name that is no whole user name has been asked for yet, which
  // builds the index of pieces.
  bool PieceIndexBuilt() const { return pieces_ != nullptr; }

  // Bytes held by the indexes now (not counting the list itself).
  std::size_t MemoryBytes() const;

  struct PieceIndex;  // defined in name_matcher.cpp

 private:
  struct alignas(64) Line {
    unsigned char bytes[64];
  };

  void BuildWholeNames();
  bool IsWholeName(std::string_view name) const;
  bool ContainsPiece(std::string_view name) const;

  const Text& names_;
  Tuning tuning_;
  std::vector<Line, HugePageAllocator<Line>> lines_;
  std::unordered_set<std::string_view> longNames_;
  mutable std::unique_ptr<PieceIndex> pieces_;
};

}  // namespace tlv
