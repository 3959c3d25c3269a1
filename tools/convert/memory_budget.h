// Memory shared by the pictures of a batch converted at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vellum {

// A number of bytes that pictures decoded side by side take shares of: each takes what its
// decode needs before it starts, waiting while the rest is taken, and gives it back when done.
// Any thread.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t bytes) : total_(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Bytes taken from the budget, given back when the share is destroyed.
  class Share {
   public:
    Share(Share&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
      other.budget_ = nullptr;
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    Share& operator=(Share&&) = delete;
    ~Share();

   private:
    friend class MemoryBudget;
    Share(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    MemoryBudget* budget_;
    std::uint64_t bytes_;
  };

  // Waits until `bytes` are free and takes them. A request for more than the whole budget waits
  // until nothing is taken and then takes all of it.
  Share take(std::uint64_t bytes);

  std::uint64_t total() const { return total_; }

 private:
  void giveBack(std::uint64_t bytes);

  const std::uint64_t total_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t taken_ = 0;
};

}  // namespace vellum
