// Turning a picture upright by its EXIF orientation.
#pragma once

#include <cstdint>
#include <vector>

#include "picture_region.h"

namespace vellum {

// A picture of `channels` interleaved 8-bit channels a pixel, rows top to bottom.
struct PixelGrid {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;  // width * height * channels bytes
};

// `stored` as shown under EXIF orientation `orientation` (1 to 8; anything else is taken as 1):
// mirrored and/or turned, width and height swapped for 5 to 8.
PixelGrid orientUpright(PixelGrid stored, int orientation);

// The rectangle of the stored picture that shows as `upright`, a rectangle of the `uprightWidth`
// x `uprightHeight` picture as shown under EXIF orientation `orientation` (as orientUpright()
// turns it; anything but 2 to 8 is taken as 1).
PictureRegion storedRegion(const PictureRegion& upright, int orientation, int uprightWidth,
                           int uprightHeight);

}  // namespace vellum
