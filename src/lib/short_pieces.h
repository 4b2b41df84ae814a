// Bitmaps of the short pieces of the user-name list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lib/name_hashing.h"
#include "runtime/text.h"

namespace tlv::matching {

// One bit for every piece of one, two and three bytes the list holds (none
// holding byte 0), which answers the names of three bytes or less.
struct ShortPieces {
  // Each table has one bit per possible piece: 256 for a single byte, held in four 64-bit words.
  std::vector<std::uint64_t> singles = std::vector<std::uint64_t>(4);
  // A pair's bit number is its first byte plus its second byte times 256, which gives 2^16 bits.
  std::vector<std::uint64_t> pairs = std::vector<std::uint64_t>((1u << 16) / 64);
  // A triple's bit number adds the third byte times 65536, giving 2^24 bits (2 MiB), more than a
  // cache holds, so the constructor prefetches ahead.
  std::vector<std::uint64_t> triples = std::vector<std::uint64_t>((1u << 24) / 64);

  explicit ShortPieces(const Text& names) {
    const auto* s = reinterpret_cast<const unsigned char*>(names.data());
    const std::size_t n = names.size();
    for (std::size_t p = 0; p < n; ++p) {
      // The prefetch targets the triple starting kAhead bytes on, for writing; the bound keeps all
      // three of its bytes inside the list.
      if (p + 2 + kAhead < n) {
        const std::size_t ahead = p + kAhead;
        __builtin_prefetch(&triples[(static_cast<std::uint32_t>(s[ahead]) |
                                     static_cast<std::uint32_t>(s[ahead + 1]) << 8 |
                                     static_cast<std::uint32_t>(s[ahead + 2]) << 16) >>
                                    6],
                           1);
      }
      // A piece ends at the first byte 0 or at the list's end, so a pair is set only where its
      // first byte is, and a triple only where its pair is; for example, the list "ab" sets a, b
      // and "ab" but no triple.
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

  // Expects a name of one to three bytes, packed into a bit number the same way the constructor
  // packs it.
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

}  // namespace tlv::matching
