// Resizing pixels with a separable Lanczos-3 filter.
#pragma once

#include "picture_orientation.h"

namespace vellum {

// `source` (non-empty) resized to exactly `width` x `height` (both positive; the axes scale
// independently) with a Lanczos-3 filter, widened by the reduction factor when shrinking so that
// every source pixel counts. Samples are taken at pixel centres; past the edges the edge pixels
// repeat. Channels (1, 3 or 4 a pixel) are filtered independently, in the values as stored (no
// gamma change). A large picture is resampled in bands of rows on up to `threads` threads (the
// result is the same).
PixelGrid resampleLanczos3(const PixelGrid& source, int width, int height, unsigned threads = 1);

}  // namespace vellum
