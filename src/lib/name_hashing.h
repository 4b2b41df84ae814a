// What the name matcher's tables share: the hash of a name, pieces of the
// list read as numbers, bitmaps, and how far ahead memory is fetched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tlv::matching {

// How far ahead the builds and lookups fetch the memory they will use.
inline constexpr std::size_t kAhead = 16;

inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t HashName(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ (n * 0x9E3779B97F4A7C15ULL);
  std::uint64_t last = 0;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      h = (h ^ Load64(p + i)) * 0xFF51AFD7ED558CCDULL;
      h ^= h >> 32;
    }
    // The last eight bytes, overlapping the ones before when the length is
    // no multiple of eight: one load instead of a byte at a time.
    last = Load64(p + n - 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  }
  h = (h ^ last) * 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 29;
  h *= 0xFF51AFD7ED558CCDULL;
  return h ^ (h >> 32);
}

// The four bytes at p as one number, the first byte lowest.
inline std::uint32_t Quad(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void SetBit(std::vector<std::uint64_t>& bits, std::uint32_t i) {
  bits[i >> 6] |= std::uint64_t{1} << (i & 63);
}

inline bool TestBit(const std::vector<std::uint64_t>& bits, std::uint32_t i) {
  return (bits[i >> 6] >> (i & 63)) & 1;
}

// Whether the n bytes at a and at b are the same: eight at a time (the last
// eight overlapping the ones before), inline, for the short names compared
// once per lookup, where a call of memcmp costs more than the comparing.
inline bool SameBytes(const unsigned char* a, const unsigned char* b, std::size_t n) {
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (Load64(a + i) != Load64(b + i)) return false;
  }
  return Load64(a + n - 8) == Load64(b + n - 8);
}

}  // namespace tlv::matching
