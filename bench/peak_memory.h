#pragma once

#include <sys/types.h>

#include <atomic>
#include <thread>

namespace vellum::bench {

// The largest RssAnon (the process's own memory) and VmRSS (mapped files included) of a
// process, sampled every 5 ms on a thread of its own until stopped.
class PeakMemory {
 public:
  explicit PeakMemory(pid_t pid);
  ~PeakMemory();
  PeakMemory(const PeakMemory&) = delete;
  PeakMemory& operator=(const PeakMemory&) = delete;

  // Stops sampling; the peaks stay readable.
  void stop();
  [[nodiscard]] long anonKiB() const { return peakAnonKiB_; }
  [[nodiscard]] long rssKiB() const { return peakRssKiB_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peakAnonKiB_{0};
  std::atomic<long> peakRssKiB_{0};
  std::thread sampler_;
};

}  // namespace vellum::bench
