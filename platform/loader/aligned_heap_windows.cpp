// Windows: the C runtime's _aligned_malloc, whose memory only _aligned_free gives back.
#include <malloc.h>

#include "aligned_heap.h"

namespace ll::memory {

void* alignedHeapAllocate(std::size_t size, std::size_t alignment) {
  return _aligned_malloc(size == 0 ? 1 : size, alignment);
}

void alignedHeapRelease(void* pointer) { _aligned_free(pointer); }

}  // namespace ll::memory
