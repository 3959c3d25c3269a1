#include <atomic>
#include <cstdlib>
#include <new>

#include "aligned_heap.h"
#include "ll/memory.h"

namespace ll::memory {
namespace {

// The C library's heap, counted. Constant-initialised, so it works before any constructor of
// any module runs.
class CountingMallocAllocator final : public Bedrock::Memory::IMemoryAllocator {
 public:
  constexpr CountingMallocAllocator() = default;

  void* allocate(std::size_t size) override {
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer != nullptr) allocations_.fetch_add(1, std::memory_order_relaxed);
    return pointer;
  }

  void release(void* pointer) override {
    if (pointer == nullptr) return;
    releases_.fetch_add(1, std::memory_order_relaxed);
    std::free(pointer);
  }

  void* alignedAllocate(std::size_t size, std::size_t alignment) override {
    void* pointer = alignedHeapAllocate(size, alignment);
    if (pointer != nullptr) allocations_.fetch_add(1, std::memory_order_relaxed);
    return pointer;
  }

  void alignedRelease(void* pointer) override {
    if (pointer == nullptr) return;
    releases_.fetch_add(1, std::memory_order_relaxed);
    alignedHeapRelease(pointer);
  }

  AllocationCounts counts() const {
    return {allocations_.load(std::memory_order_relaxed),
            releases_.load(std::memory_order_relaxed)};
  }

 private:
  std::atomic<std::uint64_t> allocations_{0};
  std::atomic<std::uint64_t> releases_{0};
};

// Never destroyed (a union does not destroy its member): modules may still free memory while the
// process exits, after this library's own static objects are gone.
union NeverDestroyed {
  constexpr NeverDestroyed() : allocator() {}
  ~NeverDestroyed() {}  // NOLINT(modernize-use-equals-default): must not destroy the member
  CountingMallocAllocator allocator;
};
constinit NeverDestroyed defaultAllocator;

}  // namespace

Bedrock::Memory::IMemoryAllocator& getDefaultAllocator() { return defaultAllocator.allocator; }

AllocationCounts defaultAllocatorCounts() { return defaultAllocator.allocator.counts(); }

void throwMemoryException(std::size_t /*size*/) { throw std::bad_alloc(); }

}  // namespace ll::memory
