// The colours a PNG's gAMA and cHRM chunks give its pixels, as browsers show them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vellum {

// The ICC profile (made with LittleCMS) that shows the PNG at `path` as Chromium does, from the
// chunks before its pixels: none when it has an sRGB or iCCP chunk (those decide), no gAMA (cHRM
// alone is ignored), or a gAMA alone within 5 % of 1/2.2, which is taken as sRGB. Otherwise its
// tone curve is the gamma that gAMA gives (value = stored ^ (1 / gamma)), and its primaries and
// white those of cHRM, or sRGB's without one; a grey profile for a grey PNG. Nothing for a file
// that is not a PNG or whose chunks are damaged.
std::optional<std::vector<std::uint8_t>> pngGammaProfile(const std::filesystem::path& path);

}  // namespace vellum
