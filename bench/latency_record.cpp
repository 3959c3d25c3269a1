/*
 * Reduces the collected durations to one figure in milliseconds, leaving the stored samples in the
 * order they were added.
 */
#include "latency_record.h"

#include <algorithm>
#include <cmath>

namespace vellum::bench {

double LatencyRecord::percentileMs(double fraction) const {
  if (nanoseconds_.empty()) return 0;
  std::vector<long long> sorted = nanoseconds_;
  auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  // Ranks count from 1: with 10 samples, 0.95 gives rank 10 and index 9; fraction 0 is raised to
  // rank 1.
  std::size_t index = std::clamp<std::size_t>(rank, 1, sorted.size()) - 1;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index),
                   sorted.end());
  return static_cast<double>(sorted[index]) / 1e6;
}

double LatencyRecord::maxMs() const {
  if (nanoseconds_.empty()) return 0;
  return static_cast<double>(*std::max_element(nanoseconds_.begin(), nanoseconds_.end())) / 1e6;
}

}  // namespace vellum::bench
