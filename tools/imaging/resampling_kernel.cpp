#include "resampling_kernel.h"

namespace vellum {

ResamplingKernel effectiveKernel(ResamplingKernel requested, double scale) {
  if (requested != ResamplingKernel::automatic) return requested;
  return scale >= 2.0 ? ResamplingKernel::nearest : ResamplingKernel::lanczos3;
}

std::optional<ResamplingKernel> parseResamplingKernel(std::string_view text) {
  if (text == "auto") return ResamplingKernel::automatic;
  if (text == "nearest") return ResamplingKernel::nearest;
  if (text == "linear") return ResamplingKernel::linear;
  if (text == "cubic") return ResamplingKernel::cubic;
  if (text == "lanczos3") return ResamplingKernel::lanczos3;
  return std::nullopt;
}

}  // namespace vellum
