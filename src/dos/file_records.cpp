// The record of a file number, the numbers of failed transfers, whole
// reads, and the search for the bytes that end a line.
#include "dos/file_records.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dos/dos_context.h"
#include "dos/host_errors.h"

namespace tlv {

namespace {

// Bytes that end a plain run of a line: 0, LF, CR and 26.
constexpr std::array<bool, 256> MakeLineStops() {
  std::array<bool, 256> stops{};
  stops[0] = stops[10] = stops[13] = stops[26] = true;
  return stops;
}
constexpr std::array<bool, 256> kLineStops = MakeLineStops();

}  // namespace

OpenFileRecord* FindRecord(DosContext& dos, int number) {
  auto it = dos.files.open.find(number);
  return it == dos.files.open.end() ? nullptr : &it->second;
}

OpenFileRecord& RecordOrFail(DosContext& dos, int number) {
  OpenFileRecord* record = FindRecord(dos, number);
  if (record == nullptr) Fail(dos, kErrBadFileNumber);
  return *record;
}

// The number for a failed read, write, truncation or close. A character
// device fails with 57 where a disk file would give 70 or 75.
ErrorNumber TransferErrorNumber(const OpenFileRecord& record, std::int64_t result) {
  return ErrorNumberFor(record.isDevice ? HostOperation::DeviceTransfer : HostOperation::Transfer,
                        ErrorOf(result));
}

// Reads up to `size` bytes at `offset`, as many as the host has; the count
// read, or a failed result.
std::int64_t ReadFully(Host& host, int fd, char* buffer, std::size_t size, std::int64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const std::int64_t n =
        host.ReadAt(fd, buffer + got, size - got, offset + static_cast<std::int64_t>(got));
    if (n < 0) return n;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

// The first byte from p on that ends a run of line bytes (0, line feed,
// carriage return, 26); `end` when there is none. Sixteen bytes are looked
// at at once where the processor has SSE2 (every x86-64 one), else eight.
const char* FindLineStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i lineFeed = _mm_set1_epi8(kLineFeed);
  const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn);
  const __m128i endOfData = _mm_set1_epi8(kEndOfData);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_cmpeq_epi8(bytes, lineFeed)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, carriageReturn), _mm_cmpeq_epi8(bytes, endOfData)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto holds = [](std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
  };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (holds(word, 0) | holds(word, kLineFeed) | holds(word, kCarriageReturn) |
        holds(word, kEndOfData)) {
      break;
    }
    p += 8;
  }
#endif
  while (p < end && !kLineStops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Whether a lock call failed because the file system has no locks; the run
// then goes on without them.
bool LocksUnsupported(int result) {
  return ErrorOf(result) == HostError::NotSupported || ErrorOf(result) == HostError::Invalid;
}

void LockOrFail(DosContext& dos, int fd, bool exclusive) {
  const int locked = dos.host->Lock(fd, exclusive);
  if (locked == 0 || LocksUnsupported(locked)) return;
  FailWith(dos, HostOperation::Lock, ErrorOf(locked));
}

}  // namespace tlv
