// Cutting pixel grids, enlarging them by nearest neighbour and making RGBA pictures of them.
#pragma once

#include "picture_orientation.h"
#include "picture_region.h"
#include "rgba_picture.h"

namespace vellum {

// The pixels of `grid` inside `region` (which lies inside it).
PixelGrid cropGrid(const PixelGrid& grid, const PictureRegion& region);

// `source` (non-empty) scaled to `width` x `height` (both positive) by nearest neighbour, as
// libvips' resize with its nearest kernel enlarges: output pixel x takes source pixel
// floor(x * source width / width), and likewise down the rows.
PixelGrid resampleNearest(const PixelGrid& source, int width, int height);

// `grid` (1, 3 or 4 channels: grey, RGB or RGBA with straight alpha) as an RGBA picture; opaque
// unless it has 4 channels.
RgbaPicture gridToRgba(const PixelGrid& grid);

// Whether every pixel of `grid`, which has 4 channels, is opaque.
bool allOpaque(const PixelGrid& grid);

}  // namespace vellum
