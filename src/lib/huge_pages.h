// Memory for the large arrays (the name matcher's tables, the blocks of the
// data file a round holds): blocks of 2 MiB and more are aligned to 2 MiB, so
// that a system that lays memory on huge pages of its own accord can use
// them for these. They are not asked for: asking makes the kernel gather
// free huge pages on the spot when it has none at hand, which on a machine
// whose memory is in pieces (after copying large files, say) took several
// times as long as laying in plain pages.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace tlv {

void* AllocateOnHugePages(std::size_t bytes);
void FreeHugePages(void* p);

// Blocks of 1 MiB and more get a mapping of their own, which goes back to
// the system when they are freed; called once, at the start of the program.
// (The C library raises that limit to the size of each such block freed, so
// that after a few MiB of keys the data file's blocks would come from its
// heap, where the freed ones stay with the process.)
void GiveLargeBlocksBackWhenFreed();

template <typename T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}
  T* allocate(std::size_t n);
  void deallocate(T* p, std::size_t) { FreeHugePages(p); }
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

template <typename T>
T* HugePageAllocator<T>::allocate(std::size_t n) {
  return static_cast<T*>(AllocateOnHugePages(n * sizeof(T)));
}

}  // namespace tlv
