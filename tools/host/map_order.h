// The order in which stored maps were made, told from their numbers alone.
#pragma once

#include <cstdint>

namespace vellum::hostapp {

// Whether map `left` was made before map `right`, as far as their numbers tell; a strict weak
// order over all numbers, for sorting. Numbers of an earlier version's counter (2^32 and up)
// come first, in counting order; then the numbers of this version, start by start (high 32
// bits -1, -2, ...) and within a start by their low 32 bits; last the numbers in the 32-bit
// range that callers choose themselves, whose making order is unknown, from lowest to highest.
bool madeEarlier(std::int64_t left, std::int64_t right);

// Whether number is one a level drew (this version's or an earlier counter's) rather than one
// outside the counters, in the signed 32-bit range, that a caller chose.
bool drawnByLevel(std::int64_t number);

}  // namespace vellum::hostapp
