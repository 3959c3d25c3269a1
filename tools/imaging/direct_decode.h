// What the decoders that read a format without libvips give.
#pragma once

#include <optional>

#include "picture_region.h"
#include "resampling_kernel.h"
#include "rgba_picture.h"
#include "vellum/result.h"

namespace vellum {

// The picture, an error naming the file, or nothing when the picture turned out, once decoded, to
// need what only libvips does (resampling translucent pixels, say): the caller then decodes it
// with libvips.
using DirectDecode = std::optional<Result<RgbaPicture>>;

// How a direct decoder makes width x height pixels of region, as libvips would.
enum class DirectResampling { kLanczos3, kNearest };

// Lanczos-3 when kernel is Lanczos-3 and the size shrinks or keeps region's, nearest neighbour
// when kernel is nearest and it enlarges or keeps it; nothing otherwise (libvips' work).
std::optional<DirectResampling> directResamplingFor(const PictureRegion& region, int width,
                                                    int height, ResamplingKernel kernel);

// True when region lies within a pictureWidth x pictureHeight picture and width and height are
// positive.
bool regionAndSizeFit(const PictureRegion& region, int pictureWidth, int pictureHeight, int width,
                      int height);

}  // namespace vellum
