#pragma once

#include <cstdint>
#include <istream>

#include "platform_binding/platform_types.h"

namespace vellum {

// Writes value at column x, row y (each 0..127; the caller keeps them in range) of record's
// face. When the pixel changes, sets both change flags and grows every tracked viewer's dirty
// rectangle to include (x, y). Returns false, touching nothing, when the pixel already held
// value.
bool setPixel(MapItemSavedData& record, std::uint32_t value, std::uint32_t x, std::uint32_t y);

// Loads a whole face from in, a binary stream positioned at the start of a pixel file (16,384
// little-endian pixels, 65,536 bytes), which stays open and owned by the caller. First writes
// 0 to the corner pixels (0, 0) and (127, 127) through setPixel: when both held something else,
// that marks the whole face for every viewer; a corner already 0 marks nothing. Then reads up to
// 65,536 bytes in one read straight into the pixel array, past the change tracking. A short
// file leaves later pixels as they were; bytes past 65,536 are not read. With keepAlpha false,
// every pixel's fourth byte becomes 0xFF afterwards. Reports nothing and throws nothing itself.
void fillFromStream(MapItemSavedData& record, std::istream& in, bool keepAlpha);

}  // namespace vellum
