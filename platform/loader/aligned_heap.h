// The C library's aligned allocation, one file per platform (aligned_heap_posix.cpp,
// aligned_heap_windows.cpp).
#pragma once

#include <cstddef>

namespace ll::memory {

// size bytes (at least one) aligned to alignment, a power of two; null when not available.
void* alignedHeapAllocate(std::size_t size, std::size_t alignment);

// Gives back memory from alignedHeapAllocate(). Null is ignored.
void alignedHeapRelease(void* pointer);

}  // namespace ll::memory
