// Names answered together by one pass over the user-name list.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "lib/in_parts.h"
#include "lib/name_hashing.h"

namespace tlv::matching {

// Names answered together by one pass over the list. Each name is keyed by
// two pieces of it that start at neighbouring bytes: eight bytes long for a
// name of nine bytes or more, four for a shorter one. Whatever place of the
// list an occurrence starts at, one of the two keys starts at an even place,
// so the pass looks only at every second place (a name of four bytes, which
// has one key, at the odd place after it as well). The pair is the one the
// fewest names of the batch share and the list holds least (as a sample of
// its places tells), so that names alike (say of the same first name)
// spread over many keys and a key seldom meets a place that holds it. Each
// place is looked up in a bitmap of the keys, where a key sets two bits of
// one word and there are about 32 bits per key, so that few places pass it
// by chance; the names of a key that passes are checked where they would
// start. A long list may be passed over in parts, each on a thread of its
// own.
struct NameBatch {
  struct Name {
    std::uint32_t start = 0;  // in `bytes`
    std::uint32_t length = 0;
    bool found = false;
  };
  static constexpr std::uint32_t kNoName = 0xFFFFFFFF;  // an empty slot
  struct Key {
    std::uint64_t value = 0;
    std::uint32_t name = kNoName;
    std::uint32_t offset = 0;  // where the key lies in the name
  };
  // The keys of one length: the bitmap, and the keys in a table of twice as
  // many slots, each at the first free slot from the one its hash names, so
  // that a place that passes the bitmap finds its keys in one cache line
  // mostly.
  struct Keys {
    int filterShift = 64;
    int slotShift = 64;
    std::vector<std::uint64_t> filter;
    std::vector<Key> slots;
  };

  std::string bytes;
  std::vector<Name> names;
  std::vector<std::uint32_t> slots;  // by HashName: a name's index plus 1
  std::size_t capacity = 0;
  bool answered = false;

  explicit NameBatch(std::size_t nameCapacity) : capacity(nameCapacity) {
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

  // How often the pieces of the list occur, roughly: the pieces of eight
  // bytes (and of four, for names of eight bytes or less) at every 61st
  // place, counted by their hash. A piece counted many times is one that
  // many places of the list would pass.
  struct ListCounts {
    int shift = 64;
    std::vector<std::uint8_t> eight;
    std::vector<std::uint8_t> four;

    std::size_t Of(std::size_t keyLength, std::uint64_t key) const {
      const std::vector<std::uint8_t>& counts = keyLength == 8 ? eight : four;
      return counts.empty() ? 0 : counts[KeyHash(key) >> shift];
    }
  };
  static constexpr std::size_t kCountedEvery = 61;
  static ListCounts CountPieces(const unsigned char* list, std::size_t listSize, bool anyLong,
                                bool anyShort) {
    ListCounts counts;
    if (listSize < 8) return counts;
    int bits = 8;
    while (bits < 20 && (std::size_t{1} << bits) < listSize / kCountedEvery) ++bits;
    counts.shift = 64 - bits;
    if (anyLong) counts.eight.assign(std::size_t{1} << bits, 0);
    if (anyShort) counts.four.assign(std::size_t{1} << bits, 0);
    auto add = [](std::uint8_t& count) {
      if (count != std::numeric_limits<std::uint8_t>::max()) ++count;
    };
    const int shift = counts.shift;
    for (std::size_t p = 0; p + 8 <= listSize; p += kCountedEvery) {
      const std::uint64_t word = Load64(list + p);
      if (anyLong) add(counts.eight[KeyHash(word) >> shift]);
      if (anyShort) add(counts.four[KeyHash(word & 0xFFFFFFFFULL) >> shift]);
    }
    return counts;
  }

  // The keys of `members` (names of nine bytes or more for a key length of
  // 8, of four to eight for 4): the two neighbouring pieces that cost the
  // pass least (a name of four bytes has one). A piece costs a check of
  // each member that shares it wherever it occurs in the list, so the ones
  // the fewest of them share and the list holds least are chosen.
  Keys MakeKeys(std::size_t keyLength, const std::vector<std::uint32_t>& members,
                const ListCounts& inList) const {
    Keys keys;
    if (members.empty()) return keys;
    std::vector<Key> chosen;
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
      auto cost = [&](std::size_t j) {
        const std::uint64_t key = keyAt(name, j);
        return std::size_t{shared[KeyHash(key) >> 48]} * (1 + inList.Of(keyLength, key));
      };
      for (std::size_t j = 0; j + 1 < pieces || j == 0; ++j) {
        std::size_t count = cost(j);
        if (j + 1 < pieces) count += cost(j + 1);
        if (count < best) {
          best = count;
          bestOffset = j;
        }
      }
      for (std::size_t j = bestOffset; j < std::min(bestOffset + 2, pieces); ++j) {
        chosen.push_back({keyAt(name, j), k, static_cast<std::uint32_t>(j)});
      }
    }
    // Half a word per key: each sets two bits of one word.
    int filterBits = 4;
    while (filterBits < 20 && (std::size_t{1} << filterBits) < chosen.size() / 2) ++filterBits;
    int slotBits = 4;
    while ((std::size_t{1} << slotBits) < 2 * chosen.size()) ++slotBits;
    keys.filterShift = 64 - filterBits;
    keys.slotShift = 64 - slotBits;
    keys.filter.assign(std::size_t{1} << filterBits, 0);
    keys.slots.assign(std::size_t{1} << slotBits, Key{});
    const std::size_t last = keys.slots.size() - 1;
    for (const Key& key : chosen) {
      const std::uint64_t h = KeyHash(key.value);
      keys.filter[h >> keys.filterShift] |= KeyBits(h);
      std::size_t i = h >> keys.slotShift;
      while (keys.slots[i].name != kNoName) i = (i + 1) & last;
      keys.slots[i] = key;
    }
    return keys;
  }

  // The bytes at p (fewer than 8 when `available` is less), the first lowest.
  static std::uint64_t Load64Bounded(const char* p, std::size_t available) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, std::min<std::size_t>(8, available));
    return v;
  }

  // What a part of the pass shares with the others: the keys, the checks
  // left before the batch is given up (across every part) and the list.
  struct PassShared {
    const Keys* longKeys = nullptr;
    const Keys* shortKeys = nullptr;
    bool anyLong = false;
    bool anyShort = false;
    bool oneKey = false;  // some name has only four bytes, so one key
    const unsigned char* list = nullptr;
    std::size_t listSize = 0;
    std::atomic<std::int64_t> checksLeft{0};
  };
  enum class PartEnd { Done, AllFound, OutOfChecks };
  // One part's own: the names it found, how many it has not, and the
  // checks it took from the shared ones and has not made yet (taken a
  // thousand at a time, so that the parts seldom meet on the count).
  struct PartState {
    std::vector<char>& found;
    std::size_t left = 0;
    std::int64_t checks = 0;
    PartEnd end = PartEnd::Done;
  };

  // Checks the names of the keys at place p that equal `value`, marking
  // those that start there; false when every name is found or the checks
  // have run out.
  bool CheckPlace(const Keys& keys, std::uint64_t value, PassShared& pass, std::size_t p,
                  PartState& part) const {
    constexpr std::int64_t kTaken = 1024;
    const std::size_t mask = keys.slots.size() - 1;
    for (std::size_t i = KeyHash(value) >> keys.slotShift;; i = (i + 1) & mask) {
      const Key& key = keys.slots[i];
      if (key.name == kNoName) break;
      if (part.checks == 0) {
        const std::int64_t shared = pass.checksLeft.fetch_sub(kTaken, std::memory_order_relaxed);
        if (shared <= 0) {
          part.end = PartEnd::OutOfChecks;
          return false;
        }
        part.checks = std::min(shared, kTaken);
      }
      --part.checks;
      const Name& name = names[key.name];
      if (key.value != value || part.found[key.name] != 0 || p < key.offset) continue;
      const std::size_t start = p - key.offset;
      if (start + name.length > pass.listSize) continue;
      if (std::memcmp(pass.list + start, bytes.data() + name.start, name.length) == 0) {
        part.found[key.name] = 1;
        if (--part.left == 0) {
          part.end = PartEnd::AllFound;
          return false;
        }
      }
    }
    return true;
  }

  // The places of the list from `from` (even) up to `to` (even, or the
  // list's end, up to which the last few places are looked at one by one).
  PartEnd AnswerPart(PassShared& pass, std::size_t from, std::size_t to,
                     std::vector<char>& found) const {
    const Keys& longKeys = *pass.longKeys;
    const Keys& shortKeys = *pass.shortKeys;
    const unsigned char* const list = pass.list;
    const std::size_t listSize = pass.listSize;
    PartState part{found, names.size()};
    // An empty class has a bitmap of two empty words that nothing passes.
    static constexpr std::uint64_t kNothing[2] = {0, 0};
    const std::uint64_t* const longBits = pass.anyLong ? longKeys.filter.data() : kNothing;
    const std::uint64_t* const shortBits = pass.anyShort ? shortKeys.filter.data() : kNothing;
    const int longBy = pass.anyLong ? longKeys.filterShift : 63;
    const int shortBy = pass.anyShort ? shortKeys.filterShift : 63;
    const bool oneKey = pass.oneKey;
    auto passes = [](const std::uint64_t* bits, int by, std::uint64_t value) {
      const std::uint64_t h = KeyHash(value);
      const std::uint64_t want = KeyBits(h);
      return (bits[h >> by] & want) == want;
    };
    // The three bitmaps a place's eight bytes are looked up in: the long
    // keys, the short keys, and the short keys at the next place.
    auto passesLong = [&](std::uint64_t word) { return passes(longBits, longBy, word); };
    auto passesShort = [&](std::uint64_t word) {
      return passes(shortBits, shortBy, word & 0xFFFFFFFFULL);
    };
    auto passesNext = [&](std::uint64_t word) {
      return oneKey && passes(shortBits, shortBy, (word >> 8) & 0xFFFFFFFFULL);
    };
    auto checkShort = [&](std::size_t place) {
      return CheckPlace(shortKeys, Quad(list + place), pass, place, part);
    };
    // Every second place; a name of four bytes is looked for at the odd
    // place after each as well. The places that pass no bitmap are skipped
    // in a tight loop of their own.
    std::size_t p = from;
    const std::size_t last = std::min(listSize >= 9 ? listSize - 9 : 0, to == 0 ? 0 : to - 1);
    while (listSize >= 9 && p <= last && p < to) {
      for (; p <= last; p += 2) {
        const std::uint64_t word = Load64(list + p);
        if (passesLong(word) || passesShort(word) || passesNext(word)) break;
      }
      if (p > last) break;
      // Only the keys whose bitmap the place passed can start there.
      const std::uint64_t word = Load64(list + p);
      if (passesLong(word) && !CheckPlace(longKeys, word, pass, p, part)) return part.end;
      if (passesShort(word) && !checkShort(p)) return part.end;
      if (passesNext(word) && !checkShort(p + 1)) return part.end;
      p += 2;
    }
    if (to < listSize) return part.end;
    for (; p + 4 <= listSize; ++p) {  // the last few places, one by one
      if (p + 8 <= listSize && pass.anyLong &&
          !CheckPlace(longKeys, Load64(list + p), pass, p, part)) {
        return part.end;
      }
      if (pass.anyShort && !checkShort(p)) return part.end;
    }
    return part.end;
  }

  // One pass over the list, in `parts` parts of about the same length, each
  // but the first on a thread of its own (all on this one when threads
  // cannot be had). False when it was given up, having checked more than
  // `checks` places.
  bool Answer(const unsigned char* list, std::size_t listSize, std::size_t checks,
              std::size_t parts = 1) {
    std::vector<std::uint32_t> longNames;
    std::vector<std::uint32_t> shortNames;
    PassShared pass;
    for (std::uint32_t k = 0; k < names.size(); ++k) {
      (names[k].length >= 9 ? longNames : shortNames).push_back(k);
      pass.oneKey = pass.oneKey || names[k].length == 4;
    }
    const ListCounts inList = CountPieces(list, listSize, !longNames.empty(), !shortNames.empty());
    const Keys longKeys = MakeKeys(8, longNames, inList);
    const Keys shortKeys = MakeKeys(4, shortNames, inList);
    pass.longKeys = &longKeys;
    pass.shortKeys = &shortKeys;
    pass.anyLong = !longNames.empty();
    pass.anyShort = !shortNames.empty();
    pass.list = list;
    pass.listSize = listSize;
    pass.checksLeft.store(static_cast<std::int64_t>(
        std::min<std::size_t>(checks, std::numeric_limits<std::int64_t>::max())));
    // Each part marks the names it finds; a name is found when any part
    // found it. A part's places are even, so that every second place is
    // looked at as in one pass.
    parts = std::max<std::size_t>(1, std::min<std::size_t>(parts, listSize / 16));
    std::vector<std::vector<char>> found(parts, std::vector<char>(names.size(), 0));
    std::vector<PartEnd> ends(parts, PartEnd::Done);
    auto bound = [&](std::size_t part) {
      return part == parts ? listSize : listSize / parts * part / 2 * 2;
    };
    RunInParts(parts, [&](std::size_t part) {
      ends[part] = AnswerPart(pass, bound(part), bound(part + 1), found[part]);
    });
    for (std::size_t k = 0; k < names.size(); ++k) {
      for (const std::vector<char>& part : found) names[k].found = names[k].found || part[k] != 0;
    }
    bool allFound = true;
    for (const Name& name : names) allFound = allFound && name.found;
    if (allFound) return true;
    return std::none_of(ends.begin(), ends.end(),
                        [](PartEnd end) { return end == PartEnd::OutOfChecks; });
  }

  std::size_t Bytes() const {
    return bytes.capacity() + names.capacity() * sizeof(Name) +
           slots.size() * sizeof(std::uint32_t);
  }
};

}  // namespace tlv::matching
