// What the decoders that read a format without libvips give.
#pragma once

#include <optional>

#include "rgba_picture.h"
#include "vellum/result.h"

namespace vellum {

// The picture, an error naming the file, or nothing when the picture turned out, once decoded, to
// need what only libvips does (resampling translucent pixels, say): the caller then decodes it
// with libvips.
using DirectDecode = std::optional<Result<RgbaPicture>>;

}  // namespace vellum
