// A decoded picture in memory: 8-bit sRGB with straight alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellum {

// `width` x `height` pixels, rows top to bottom, 4 bytes per pixel in the order R, G, B, A
// (straight alpha). `rgba.size()` is always 4 * width * height.
struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  // Byte offset of pixel (x, y).
  std::size_t offset(int x, int y) const {
    return 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x));
  }
};

// An RGBA colour, 8 bits a channel, straight alpha.
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace vellum
