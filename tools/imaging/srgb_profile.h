// Telling an sRGB ICC profile from others.
#pragma once

#include <cstdint>
#include <span>

namespace vellum {

// True when `profile` is a well-formed RGB ICC profile whose description names the standard
// sRGB space ("sRGB", "sRGB IEC61966-2.1", "sRGB IEC61966-2-1 ...", "sRGB built-in"), so that
// pixels under it need no conversion to be shown as sRGB. False for anything else, damaged profiles
// included. Never reads outside `profile`.
bool isSrgbProfile(std::span<const std::uint8_t> profile);

}  // namespace vellum
