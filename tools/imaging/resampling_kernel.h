// Which resampling kernel scales a picture.
#pragma once

#include <optional>
#include <string_view>

namespace vellum {

enum class ResamplingKernel {
  kAutomatic,  // nearest when enlarging by 2 or more, Lanczos-3 otherwise (see effectiveKernel())
  kNearest,    // every output pixel is one of the input's: crisp pixel art, jagged photographs
  kLinear,
  kCubic,
  kLanczos3,  // sharpest without ringing on photographs; libvips' own default for shrinking
};

// The kernel that scales a picture by `scale` (output size / input size along the fitted
// axis) when `requested` was asked for: kAutomatic becomes kNearest when the picture is
// enlarged by a factor of 2 or more, so that pixel art and small icons stay crisp, and
// kLanczos3 otherwise; any other kernel stays as it is.
ResamplingKernel effectiveKernel(ResamplingKernel requested, double scale);

// Parses "auto", "nearest", "linear", "cubic" or "lanczos3"; nullopt for anything else.
std::optional<ResamplingKernel> parseResamplingKernel(std::string_view text);

}  // namespace vellum
