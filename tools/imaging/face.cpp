/*
 * Converts a face between packed pixels and pixel file bytes one channel at a time, by shifts.
 */
#include "face.h"

namespace vellum {

Face faceFromBytes(std::span<const std::uint8_t, kFaceBytes> bytes) {
  Face face;
  for (std::size_t i = 0; i < kFacePixels; ++i) {
    // Pixel i owns bytes 4i to 4i + 3, so pixel 1 starts at byte 4.
    const std::uint8_t* p = &bytes[4 * i];
    face[i] = packPixel(p[0], p[1], p[2], p[3]);
  }
  return face;
}

FaceBytes faceToBytes(std::span<const std::uint32_t, kFacePixels> face) {
  FaceBytes bytes;
  for (std::size_t i = 0; i < kFacePixels; ++i) {
    for (int channel = 0; channel < 4; ++channel) {
      bytes[4 * i + channel] = pixelChannel(face[i], channel);
    }
  }
  return bytes;
}

void makeOpaque(Face& face) {
  // Alpha is the top byte: 0x00332211 becomes 0xFF332211.
  for (std::uint32_t& pixel : face) pixel |= 0xFF000000u;
}

}  // namespace vellum
