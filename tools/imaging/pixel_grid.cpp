/*
 * Copies interleaved 8-bit pixels into new grids or RGBA pictures, leaving the source untouched.
 * Cropping copies whole row pieces, while nearest-neighbour scaling first works out one index
 * table per axis and then copies pixel by pixel. The functions share no state and check none of
 * their preconditions, so sizes, regions and channel counts must be right on entry.
 */
#include "pixel_grid.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vellum {

PixelGrid cropGrid(const PixelGrid& grid, const PictureRegion& region) {
  PixelGrid cut;
  cut.width = region.width;
  cut.height = region.height;
  cut.channels = grid.channels;
  const auto channels = static_cast<std::size_t>(grid.channels);
  const std::size_t rowBytes = static_cast<std::size_t>(region.width) * channels;
  cut.pixels.resize(rowBytes * static_cast<std::size_t>(region.height));
  for (int y = 0; y < region.height; ++y) {
    // The offset steps by the full grid's row width, whereas the cut's rows are packed at rowBytes
    // each.
    const std::size_t from =
        (static_cast<std::size_t>(region.top + y) * static_cast<std::size_t>(grid.width) +
         static_cast<std::size_t>(region.left)) *
        channels;
    std::copy_n(
        grid.pixels.begin() + static_cast<std::ptrdiff_t>(from), rowBytes,
        cut.pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(y)));
  }
  return cut;
}

namespace {

// The source index each of `outputSize` outputs takes from `sourceSize` pixels.
std::vector<std::size_t> nearestIndices(int sourceSize, int outputSize) {
  std::vector<std::size_t> indices(static_cast<std::size_t>(outputSize));
  const double scale = double(sourceSize) / outputSize;
  for (int i = 0; i < outputSize; ++i) {
    // The cast truncates, which is floor for these non-negative values: 3 pixels to 7 outputs
    // gives 0, 0, 0, 1, 1, 2, 2. The clamp keeps a product rounded up to sourceSize from indexing
    // past the end.
    const int from = static_cast<int>(i * scale);
    indices[static_cast<std::size_t>(i)] =
        static_cast<std::size_t>(std::clamp(from, 0, sourceSize - 1));
  }
  return indices;
}

}  // namespace

PixelGrid resampleNearest(const PixelGrid& source, int width, int height) {
  PixelGrid result;
  result.width = width;
  result.height = height;
  result.channels = source.channels;
  const auto channels = static_cast<std::size_t>(source.channels);
  result.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                       channels);
  const std::vector<std::size_t> columns = nearestIndices(source.width, width);
  const std::vector<std::size_t> rows = nearestIndices(source.height, height);
  const std::size_t sourceRow = static_cast<std::size_t>(source.width) * channels;
  std::uint8_t* out = result.pixels.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = source.pixels.data() + rows[static_cast<std::size_t>(y)] * sourceRow;
    for (int x = 0; x < width; ++x) {
      // copy_n returns the position after the last byte written, so `out` runs through the packed
      // result without any offset arithmetic.
      out = std::copy_n(row + columns[static_cast<std::size_t>(x)] * channels, channels, out);
    }
  }
  return result;
}

RgbaPicture gridToRgba(const PixelGrid& grid) {
  RgbaPicture picture;
  picture.width = grid.width;
  picture.height = grid.height;
  picture.rgba.resize(picture.offset(0, picture.height));
  const auto channels = static_cast<std::size_t>(grid.channels);
  // Two cursors advance together, four bytes in the output for every `channels` bytes in the grid.
  for (std::size_t pixel = 0, from = 0; pixel < picture.rgba.size(); pixel += 4, from += channels) {
    for (std::size_t c = 0; c < 3; ++c) {
      // A grey pixel's single value is repeated into red, green and blue.
      picture.rgba[pixel + c] = grid.pixels[from + (channels == 1 ? 0 : c)];
    }
    picture.rgba[pixel + 3] = channels == 4 ? grid.pixels[from + 3] : 255;
  }
  return picture;
}

bool allOpaque(const PixelGrid& grid) {
  // Starts at the first alpha byte and steps a whole pixel, stopping at the first that is not 255;
  // an empty grid counts as opaque.
  for (std::size_t at = 3; at < grid.pixels.size(); at += 4) {
    if (grid.pixels[at] != 255) return false;
  }
  return true;
}

}  // namespace vellum
