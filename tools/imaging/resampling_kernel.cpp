/*
 * Settles which kernel to use, from an exact, case-sensitive name and, for the automatic choice,
 * from the scale.
 */
#include "resampling_kernel.h"

namespace vellum {

ResamplingKernel effectiveKernel(ResamplingKernel requested, double scale) {
  if (requested != ResamplingKernel::kAutomatic) return requested;
  // The boundary belongs to nearest: 2.0 gives kNearest, while 1.9 and any reduction give
  // kLanczos3.
  return scale >= 2.0 ? ResamplingKernel::kNearest : ResamplingKernel::kLanczos3;
}

std::optional<ResamplingKernel> parseResamplingKernel(std::string_view text) {
  if (text == "auto") return ResamplingKernel::kAutomatic;
  if (text == "nearest") return ResamplingKernel::kNearest;
  if (text == "linear") return ResamplingKernel::kLinear;
  if (text == "cubic") return ResamplingKernel::kCubic;
  if (text == "lanczos3") return ResamplingKernel::kLanczos3;
  return std::nullopt;
}

}  // namespace vellum
