// Glue between libvips images and the library's own types. Internal to vellum_imaging.
#pragma once

#include <string>

#include <vips/vips8>

#include "resampling_kernel.h"
#include "rgba_picture.h"
#include "vellum/result.h"

namespace vellum {

// An error Status made of `context` and libvips' message in `error`. Clears libvips' error
// buffer.
Status vipsFailure(const std::string& context, const vips::VError& error);

// `image` as 8-bit sRGB with four bands, alpha straight: colour spaces other than sRGB
// (grey, CMYK, Lab, 16-bit RGB...) are converted, 16-bit values scaled to 8 bits, and an
// opaque alpha band added when there is none. Throws vips::VError.
vips::VImage toSrgbRgba8(const vips::VImage& image);

// The same, but without adding an alpha band where there is none: three bands or four.
vips::VImage toSrgb8(const vips::VImage& image);

// The 8-bit sRGB `rgba` (three bands or four, the fourth alpha) resized to exactly `width` x
// `height` (both positive) with `kernel` (`automatic` taken as lanczos3), as four bands. Smoothing
// kernels work on premultiplied pixels, so that the colours of transparent pixels never bleed into
// visible ones; `nearest` gives only colours of the input. Throws vips::VError.
vips::VImage resizeRgba(const vips::VImage& rgba, int width, int height, ResamplingKernel kernel);

// The pixels of an 8-bit four-band image. Throws vips::VError.
RgbaPicture toPicture(const vips::VImage& image);

// A libvips image holding a copy of `picture`'s pixels, interpreted as sRGB. Throws
// vips::VError.
vips::VImage fromPicture(const RgbaPicture& picture);

}  // namespace vellum
