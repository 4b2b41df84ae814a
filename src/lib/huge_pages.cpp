// Aligned blocks, large ones aligned as huge pages are.
#include "lib/huge_pages.h"

#ifdef _WIN32
#include <malloc.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <new>

namespace tlv {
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

void GiveLargeBlocksBackWhenFreed() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void* AllocateOnHugePages(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes < kHugePage) {
    // Aligned to a cache line, which the table's lines need.
    return AlignedAllocate(64, (bytes + 63) / 64 * 64 + (bytes == 0 ? 64 : 0));
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  return AlignedAllocate(kHugePage, rounded);
}

}  // namespace tlv
