// Turning a picture upright by its EXIF orientation.
#pragma once

#include <cstdint>
#include <vector>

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

}  // namespace vellum
