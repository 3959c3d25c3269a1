/*
 * Scales a rectangle's two edges on each axis and derives its size from their difference, so
 * regions that share an edge before scaling still share it after rounding, clamping aside.
 */
#include "picture_region.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vellum {

PictureRegion regionAtSize(const PictureRegion& region, int fromWidth, int fromHeight, int toWidth,
                           int toHeight) {
  auto span = [](int start, int size, double scale, int limit) {
    int first = static_cast<int>(std::lround(start * scale));
    int last = static_cast<int>(std::lround((start + size) * scale));
    // Stopping at limit - 1 leaves room for one pixel after it. Start 5, size 1, scaled from 10 to
    // 4 gives edges 2 and 2, and the second becomes 3.
    first = std::clamp(first, 0, limit - 1);
    last = std::clamp(last, first + 1, limit);
    return std::pair{first, last - first};
  };
  const auto [left, width] = span(region.left, region.width, double(toWidth) / fromWidth, toWidth);
  const auto [top, height] =
      span(region.top, region.height, double(toHeight) / fromHeight, toHeight);
  return PictureRegion{left, top, width, height};
}

}  // namespace vellum
