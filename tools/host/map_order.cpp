#include "map_order.h"

#include <tuple>

namespace vellum::hostapp {
namespace {

constexpr std::int64_t kFirstCountedNumber = std::int64_t{1} << 32;
constexpr std::int64_t kLowestChosenNumber = INT32_MIN;

// (kind, then the order within the kind): 0 an earlier counter's, 1 this version's, 2 chosen.
std::tuple<int, std::uint64_t, std::uint64_t> madeOrderKey(std::int64_t number) {
  if (number >= kFirstCountedNumber) return {0, static_cast<std::uint64_t>(number), 0};
  if (number < kLowestChosenNumber) {
    const auto bits = static_cast<std::uint64_t>(number);
    // The high half counts down from 0xFFFFFFFF, one a start; its complement counts up.
    const std::uint64_t start = ~(bits >> 32) & 0xFFFFFFFFU;
    return {1, start, bits & 0xFFFFFFFFU};
  }
  return {2, static_cast<std::uint64_t>(number - kLowestChosenNumber), 0};
}

}  // namespace

bool drawnByLevel(std::int64_t number) { return std::get<0>(madeOrderKey(number)) != 2; }

bool madeEarlier(std::int64_t left, std::int64_t right) {
  return madeOrderKey(left) < madeOrderKey(right);
}

}  // namespace vellum::hostapp
