/*
 * Spreads numbered pieces of work over a pool of threads while the caller receives the results in
 * order. Workers draw indices from an atomic counter and store each Status under the mutex; the
 * calling thread waits for one slot after another, then joins the pool.
 */
#include "parallel_loop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vellum {

void runInOrder(std::size_t count, unsigned threads, const std::function<Status(std::size_t)>& work,
                const std::function<void(std::size_t, const Status&)>& done) {
  std::vector<std::optional<Status>> results(count);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      Status status = work(i);
      std::lock_guard<std::mutex> lock(mutex);
      results[i] = std::move(status);
      finished.notify_one();
    }
  };
  // Never more threads than pieces: 8 threads for 3 pieces start 3, and a count of 0 starts none.
  const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), count);
  std::vector<std::thread> pool;
  for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(worker);
  for (std::size_t i = 0; i < count; ++i) {
    Status status;
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return results[i].has_value(); });
      status = *results[i];
    }
    // Called without the lock, so a slow done() does not keep workers from storing results.
    done(i, status);
  }
  for (std::thread& thread : pool) thread.join();
}

}  // namespace vellum
