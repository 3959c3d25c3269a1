// Mirrors the loader: a module that includes this file in exactly one source file (the host
// executable, or a mod library that keeps its own operators local with a linker version script, as
// the plugin does) defines every global allocation and deallocation function, each routed to the
// loader's default allocator; the bodies are the stand-in's own.
#pragma once

#include <new>

#include "memory.h"

namespace {

void* allocateOrThrow(std::size_t size) {
  void* pointer = ll::memory::getDefaultAllocator().allocate(size);
  if (pointer == nullptr) ll::memory::throwMemoryException(size);
  return pointer;
}

void* alignedAllocateOrThrow(std::size_t size, std::align_val_t alignment) {
  void* pointer =
      ll::memory::getDefaultAllocator().alignedAllocate(size, static_cast<std::size_t>(alignment));
  if (pointer == nullptr) ll::memory::throwMemoryException(size);
  return pointer;
}

void release(void* pointer) noexcept { ll::memory::getDefaultAllocator().release(pointer); }

void alignedRelease(void* pointer) noexcept {
  ll::memory::getDefaultAllocator().alignedRelease(pointer);
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return ll::memory::getDefaultAllocator().allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return ll::memory::getDefaultAllocator().allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return alignedAllocateOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return alignedAllocateOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return ll::memory::getDefaultAllocator().alignedAllocate(size,
                                                           static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return ll::memory::getDefaultAllocator().alignedAllocate(size,
                                                           static_cast<std::size_t>(alignment));
}

void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { alignedRelease(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { alignedRelease(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  alignedRelease(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  alignedRelease(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  alignedRelease(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  alignedRelease(pointer);
}
