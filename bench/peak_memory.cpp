/*
 * Polls a process from a background thread, keeping running maxima in atomics that can be read
 * while sampling goes on.
 */
#include "peak_memory.h"

#include <algorithm>
#include <chrono>

#include "measured_process.h"

namespace vellum::bench {

PeakMemory::PeakMemory(pid_t pid)
    : sampler_([this, pid] {
        while (!stop_.load()) {
          long anon = residentKiB(pid, "RssAnon");
          long rss = residentKiB(pid, "VmRSS");
          // A failed reading is -1, which leaves the peak unchanged.
          peakAnonKiB_ = std::max(peakAnonKiB_.load(), anon);
          peakRssKiB_ = std::max(peakRssKiB_.load(), rss);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }) {}

PeakMemory::~PeakMemory() { stop(); }

void PeakMemory::stop() {
  stop_ = true;
  if (sampler_.joinable()) sampler_.join();
}

}  // namespace vellum::bench
