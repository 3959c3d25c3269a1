// Mirrors the loader: IMemoryAllocator (the game's interface, called through its table of virtual
// functions), getDefaultAllocator(), throwMemoryException() and resolveSymbol() keep the loader's
// names and signatures exactly (the plugin calls them); AllocationCounts and
// defaultAllocatorCounts() are the stand-in's own, for the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Bedrock::Memory {

// The game's allocator interface. Memory from allocate() goes back through release(), memory
// from alignedAllocate() through alignedRelease(). Any module may free memory that another
// allocated, as long as it uses the matching release.
class IMemoryAllocator {
 public:
  virtual ~IMemoryAllocator() = default;

  // size bytes, or null when the memory is not available. A size of 0 gives a unique pointer.
  virtual void* allocate(std::size_t size) = 0;
  // Gives back memory from allocate(). Null is ignored.
  virtual void release(void* pointer) = 0;
  // size bytes aligned to alignment (a power of two), or null when not available.
  virtual void* alignedAllocate(std::size_t size, std::size_t alignment) = 0;
  // Gives back memory from alignedAllocate(). Null is ignored.
  virtual void alignedRelease(void* pointer) = 0;
};

}  // namespace Bedrock::Memory

namespace ll::memory {

// The process-wide default allocator. Usable from the very first static initialiser on.
Bedrock::Memory::IMemoryAllocator& getDefaultAllocator();

// Raises std::bad_alloc for a failed request of size bytes. Never returns.
[[noreturn]] void throwMemoryException(std::size_t size);

// Address of the game-server symbol with the given decorated name, or null when neither the
// server nor the loader (which provides packet delivery, Packet::sendToClients) exports it.
void* resolveSymbol(const char* decoratedName);

// What the default allocator has handed out so far, for tests and diagnostics.
struct AllocationCounts {
  std::uint64_t allocations = 0;  // successful allocate() and alignedAllocate() calls
  std::uint64_t releases = 0;     // release() and alignedRelease() calls with a non-null pointer
};
AllocationCounts defaultAllocatorCounts();

}  // namespace ll::memory
