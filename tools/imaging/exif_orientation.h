// The orientation an EXIF block gives a picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vellum {

// The EXIF orientation (1 to 8, as TIFF defines them: 1 upright, 6 turned a quarter clockwise
// to show, ...) that the TIFF block `tiff` (an EXIF segment less its "Exif\0\0" prefix) gives
// the first picture. 1 when the block has no orientation. nullopt when it cannot be told for
// sure: a damaged or truncated block, an orientation out of range or of the wrong type, or one
// found only outside the first picture's directory. Never reads outside `tiff`.
std::optional<int> readExifOrientation(std::span<const std::uint8_t> tiff);

}  // namespace vellum
