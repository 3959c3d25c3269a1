// Turning loaded pixels into the sRGB colours a browser shows. Internal to vellum_imaging.
#pragma once

#include <string>

#include <vips/vips8>

namespace vellum {

// Whether `image` carries an embedded ICC profile that LittleCMS can read, that fits its pixels
// (an RGB profile on RGB pixels, and so on) and that changes their colours: an sRGB profile,
// which gives every colour as sRGB does to within a level (actsAsSrgb() of icc_profile.h), does
// not count.
bool hasEffectiveProfile(const vips::VImage& image);

// `image` (as loaded, any colour space and depth) as 8-bit sRGB, with straight alpha as a fourth
// band where it has alpha, in the colours decodePicture() promises: through its embedded profile
// when hasEffectiveProfile(), untagged CMYK as `cmykProfile` says (see DecodeOptions), anything
// else by libvips' colour space conversion, RGB and grey taken as sRGB. Throws vips::VError.
vips::VImage toDisplayedSrgb(const vips::VImage& image, const std::string& cmykProfile);

}  // namespace vellum
