/*
 * Settles from sizes and kernel alone what a decoder without libvips may take on.
 */
#include "direct_decode.h"

namespace vellum {

std::optional<DirectResampling> directResamplingFor(const PictureRegion& region, int width,
                                                    int height, ResamplingKernel kernel) {
  // Both axes must agree: 100x100 made 50x200 shrinks one and enlarges the other, so neither
  // kernel accepts it. An unchanged size passes under either kernel.
  if (kernel == ResamplingKernel::kLanczos3 && width <= region.width && height <= region.height) {
    return DirectResampling::kLanczos3;
  }
  if (kernel == ResamplingKernel::kNearest && width >= region.width && height >= region.height) {
    return DirectResampling::kNearest;
  }
  return std::nullopt;
}

bool regionAndSizeFit(const PictureRegion& region, int pictureWidth, int pictureHeight, int width,
                      int height) {
  return region.width > 0 && region.height > 0 && region.left >= 0 && region.top >= 0 &&
         region.left + region.width <= pictureWidth &&
         region.top + region.height <= pictureHeight && width > 0 && height > 0;
}

}  // namespace vellum
