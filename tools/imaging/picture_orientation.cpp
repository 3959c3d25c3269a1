/*
 * Applies EXIF orientations to pixels and, the other way round, to rectangles. One function builds
 * the upright picture by asking, for each shown position, which stored pixel belongs there; the
 * other carries an upright rectangle back to stored coordinates. Both switches encode the same
 * shown-to-stored mapping, so a change to a case in one needs the matching change in the other.
 */
#include "picture_orientation.h"

#include <algorithm>
#include <cstddef>

namespace vellum {

PixelGrid orientUpright(PixelGrid stored, int orientation) {
  // A picture that needs no turning is moved out of the by-value parameter, so its pixels are not
  // copied.
  if (orientation < 2 || orientation > 8) return stored;
  const bool swaps = orientation >= 5;
  PixelGrid shown;
  shown.width = swaps ? stored.height : stored.width;
  shown.height = swaps ? stored.width : stored.height;
  shown.channels = stored.channels;
  shown.pixels.resize(stored.pixels.size());
  // These are limits of the stored picture. For 5 to 8 the shown y runs over stored columns, so
  // lastX - y stays in range.
  const int lastX = stored.width - 1;
  const int lastY = stored.height - 1;
  const auto channels = static_cast<std::size_t>(stored.channels);
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      // The stored pixel that shows at (x, y).
      int sx = x;
      int sy = y;
      switch (orientation) {
        case 2:
          sx = lastX - x;
          break;
        case 3:
          sx = lastX - x;
          sy = lastY - y;
          break;
        case 4:
          sy = lastY - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = lastY - x;
          break;
        case 7:
          sx = lastX - y;
          sy = lastY - x;
          break;
        case 8:
          sx = lastX - y;
          sy = x;
          break;
        default:
          break;
      }
      const std::size_t from =
          (static_cast<std::size_t>(sy) * static_cast<std::size_t>(stored.width) +
           static_cast<std::size_t>(sx)) *
          channels;
      const std::size_t to = (static_cast<std::size_t>(y) * static_cast<std::size_t>(shown.width) +
                              static_cast<std::size_t>(x)) *
                             channels;
      std::copy_n(stored.pixels.begin() + static_cast<std::ptrdiff_t>(from), channels,
                  shown.pixels.begin() + static_cast<std::ptrdiff_t>(to));
    }
  }
  return shown;
}

PictureRegion storedRegion(const PictureRegion& upright, int orientation, int uprightWidth,
                           int uprightHeight) {
  const int l = upright.left;
  const int t = upright.top;
  const int w = upright.width;
  const int h = upright.height;
  const int right = uprightWidth - l - w;    // columns right of it
  const int bottom = uprightHeight - t - h;  // rows below it
  switch (orientation) {
    case 2:
      return {right, t, w, h};
    case 3:
      return {right, bottom, w, h};
    case 4:
      return {l, bottom, w, h};
    case 5:
      return {t, l, h, w};
    // For example, {10, 20, 100, 50} in a 300 x 400 upright picture has right = 190 and gives {20,
    // 190, 50, 100} in the 400 x 300 stored one.
    case 6:
      return {t, right, h, w};
    case 7:
      return {bottom, right, h, w};
    case 8:
      return {bottom, l, h, w};
    default:
      return upright;
  }
}

}  // namespace vellum
