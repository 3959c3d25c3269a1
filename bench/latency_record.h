#pragma once

#include <chrono>
#include <vector>

namespace vellum::bench {

// Durations of single calls, for their percentiles.
class LatencyRecord {
 public:
  void reserve(std::size_t count) { nanoseconds_.reserve(count); }
  void add(std::chrono::nanoseconds duration) { nanoseconds_.push_back(duration.count()); }

  // The duration that fraction (0 to 1) of the calls took at most, in milliseconds, by the
  // nearest-rank rule; 0 when nothing was added.
  [[nodiscard]] double percentileMs(double fraction) const;

  // The longest call, in milliseconds; 0 when nothing was added.
  [[nodiscard]] double maxMs() const;

 private:
  std::vector<long long> nanoseconds_;
};

}  // namespace vellum::bench
