#include "decode_memory.h"

#include <algorithm>

namespace vellum {
namespace {

// Rows of the loaded picture that libvips' pipeline keeps at once between the loader and the
// resampler (its line caches and the shrinkers' windows), besides one for each row made: an
// upper bound of what was measured on pictures 2,000 to 1,000,000 pixels wide.
constexpr std::uint64_t kPipelineRows = 640;

// Bytes a loaded pixel takes in that pipeline: smoothing a picture with alpha works on
// premultiplied float RGBA; everything else on at most twice the loaded bytes.
std::uint64_t pipelinePixelBytes(const DecoderMemory& memory, ResamplingKernel kernel) {
  if (memory.alpha && kernel != ResamplingKernel::kNearest) return 16;
  return 2 * static_cast<std::uint64_t>(std::max(1, memory.bytesPerPixel));
}

std::uint64_t divideUp(std::uint64_t value, std::uint64_t by) { return (value + by - 1) / by; }

}  // namespace

int loadShrinkFor(LoadShrink shrink, const PictureRegion& region, int width, int height) {
  if (shrink == LoadShrink::kNone || width <= 0 || height <= 0) return 1;
  const double factor = std::min(double(region.width) / width, double(region.height) / height);
  if (shrink == LoadShrink::kJpegBlocks) {
    for (int blocks : {8, 4, 2}) {
      if (factor >= 2.0 * blocks) return blocks;
    }
    return 1;
  }
  return std::max(1, static_cast<int>(factor / 2.0));
}

std::uint64_t decodeMemoryBytes(const DecoderMemory& memory, const PictureRegion& region, int width,
                                int height, ResamplingKernel kernel) {
  const auto shrink =
      static_cast<std::uint64_t>(loadShrinkFor(memory.shrink, region, width, height));
  const std::uint64_t loadedWidth =
      divideUp(static_cast<std::uint64_t>(memory.storedWidth), shrink);
  const std::uint64_t loadedHeight =
      divideUp(static_cast<std::uint64_t>(memory.storedHeight), shrink);
  const auto pixelBytes = static_cast<std::uint64_t>(std::max(1, memory.bytesPerPixel));
  std::uint64_t bytes = memory.heldBytes;
  if (memory.wholeAtLoadSize) bytes += loadedWidth * loadedHeight * pixelBytes;
  const auto madeRows = static_cast<std::uint64_t>(memory.swapsAxes ? width : height);
  const std::uint64_t pipelineRows = std::min(loadedHeight, kPipelineRows + madeRows);
  bytes += loadedWidth * pipelinePixelBytes(memory, kernel) * pipelineRows;
  // The result, the canvas it is placed on and the faces cut from it: three copies of RGBA.
  constexpr std::uint64_t kResultBytesPerPixel = 12;
  bytes +=
      kResultBytesPerPixel * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  return bytes;
}

}  // namespace vellum
