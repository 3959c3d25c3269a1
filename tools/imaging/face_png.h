// Writing a map face as a PNG picture, e.g. for previews and galleries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "face.h"
#include "vellum/result.h"

namespace vellum {

inline constexpr int kMaxPngScale = 16;

// Encodes `face` as an 8-bit RGBA PNG of 128 * scale pixels a side, each face pixel drawn as a
// scale x scale block (nearest neighbour), alpha kept as is. `scale` must be 1 to kMaxPngScale.
// Returns the PNG file's bytes, or an error.
Result<std::vector<std::uint8_t>> encodeFacePng(std::span<const std::uint32_t, kFacePixels> face,
                                                int scale = 1);

// Writes `face` as a PNG (see encodeFacePng()) to `path`, atomically: `path` ends up either as it
// was or as the complete new PNG, never partly written. Returns an error naming `path` if the
// scale is out of range or the file cannot be written.
Status writeFacePng(std::span<const std::uint32_t, kFacePixels> face,
                    const std::filesystem::path& path, int scale = 1);

// The same for a face given as pixel file bytes (R, G, B, A per pixel).
Status writeFacePng(std::span<const std::uint8_t, kFaceBytes> bytes,
                    const std::filesystem::path& path, int scale = 1);

}  // namespace vellum
