// POSIX: posix_memalign, whose memory free() gives back like any other.
#include <cstdlib>

#include "aligned_heap.h"

namespace ll::memory {

void* alignedHeapAllocate(std::size_t size, std::size_t alignment) {
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* pointer = nullptr;
  if (posix_memalign(&pointer, alignment, size == 0 ? 1 : size) != 0) return nullptr;
  return pointer;
}

void alignedHeapRelease(void* pointer) { std::free(pointer); }

}  // namespace ll::memory
