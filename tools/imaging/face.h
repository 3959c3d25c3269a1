// One map face: 128 x 128 pixels, and its on-disk byte layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vellum {

inline constexpr int kFaceSide = 128;
inline constexpr std::size_t kFacePixels = std::size_t{kFaceSide} * kFaceSide;  // 16,384
inline constexpr std::size_t kFaceBytes = kFacePixels * 4;                      // 65,536

// A face's pixels, row 0 at the top, x varying fastest: pixel (x, y) is at index x + 128 * y.
// Each value is R | G << 8 | B << 16 | A << 24 with straight (not premultiplied) alpha, so the
// little-endian bytes of the array are exactly a pixel file.
using Face = std::array<std::uint32_t, kFacePixels>;

// Bytes of a pixel file: per pixel R, G, B, A.
using FaceBytes = std::array<std::uint8_t, kFaceBytes>;

// Packs 8-bit straight-alpha channels into one face pixel value.
constexpr std::uint32_t packPixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
}

// Channel `channel` (0 R, 1 G, 2 B, 3 A) of a packed pixel value.
constexpr std::uint8_t pixelChannel(std::uint32_t pixel, int channel) {
  return static_cast<std::uint8_t>(pixel >> (8 * channel));
}

// The face whose pixel file is `bytes`. Independent of the host's byte order.
Face faceFromBytes(std::span<const std::uint8_t, kFaceBytes> bytes);

// The pixel file bytes of `face`. Independent of the host's byte order.
FaceBytes faceToBytes(std::span<const std::uint32_t, kFacePixels> face);

// Sets every pixel's alpha to 0xFF, keeping R, G and B.
void makeOpaque(Face& face);

}  // namespace vellum
