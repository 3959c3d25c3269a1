// ICC profiles read with LittleCMS alone, without libvips.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "vellum/result.h"

namespace vellum {

// The name DecodeOptions::cmykProfile takes for libvips' built-in press profile (a standard
// coated-paper separation, as print shops use).
inline constexpr const char* kPressCmykProfile = "press";

// Closes a LittleCMS profile handle (a cmsHPROFILE).
struct IccProfileCloser {
  void operator()(void* profile) const;
};
using IccProfile = std::unique_ptr<void, IccProfileCloser>;

// The profile of the `size` bytes at `data`, opened by LittleCMS; empty when they are not a
// readable ICC profile. LittleCMS' own messages about damaged profiles are never printed: the
// callers report every failure themselves. The bytes need not outlive the result.
IccProfile openIccProfile(const void* data, std::size_t size);

// Whether `profile` is an RGB profile that gives every colour as sRGB does, to within a level
// (relative colorimetric): the sRGB profiles that cameras and phones embed, whose pixels need no
// transform. False for an empty `profile` and for every other colour space. This one test
// decides for libvips' colour management and for the direct JPEG path alike.
bool actsAsSrgb(const IccProfile& profile);

// The rendering intent that turns colours of `profile` (used as the input of a transform) into
// another space: relative colorimetric where the profile has it, else perceptual, as LittleCMS'
// own tools fall back to (some press profiles carry a perceptual table alone). An LCMS intent.
int inputIntentOf(const IccProfile& profile);

// Checks that `profile` can serve as DecodeOptions::cmykProfile: empty, kPressCmykProfile, or
// a readable ICC profile for CMYK pixels that has a relative colorimetric or a perceptual table.
// The error names the file and the reason.
Status checkCmykProfile(const std::string& profile);

}  // namespace vellum
