/*
 * Hands out byte shares from a mutex-guarded counter, each share returning its bytes in its
 * destructor.
 */
#include "memory_budget.h"

#include <algorithm>

namespace vellum {

MemoryBudget::Share::~Share() {
  if (budget_ != nullptr) budget_->giveBack(bytes_);
}

MemoryBudget::Share MemoryBudget::take(std::uint64_t bytes) {
  const std::uint64_t share = std::min(bytes, total_);
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] { return taken_ + share <= total_; });
  taken_ += share;
  return Share(this, share);
}

void MemoryBudget::giveBack(std::uint64_t bytes) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    taken_ -= bytes;
  }
  // Waiters want different amounts, so waking just one might pick a share that still does not fit.
  freed_.notify_all();
}

}  // namespace vellum
