/*
 * Turns a source size, a target size and a fit mode into whole-pixel geometry, and composes the
 * final canvas. placeFit() comes first, and the other steps work from its placement, whose
 * negative offsets stand for cropping. For 400x200 covering 100x100 the scale is 0.5, giving
 * 200x100 at left -50. visibleRegion() maps what shows back to source columns 100 to 300, and
 * visiblePlacement() makes that part 100x100 at offset 0. fitMemoryBytes() chains the same steps
 * to estimate memory without decoding.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "fit.h"

namespace vellum {
namespace {

// Scaled sizes stay far enough below INT_MAX for offsets and sums; only a picture thousands of
// times longer than wide, enlarged under kCover, comes near, and its visible part is then
// placed to within a pixel.
constexpr double kLargestScaledSize = 1 << 29;

// The cap comes before the conversion so that the result fits an int. The floor of 1 keeps thin
// pictures alive: 1000x1 contained in 100x100 has a scaled height of 0.1, which rounds to 0 and is
// raised to 1.
int roundedSize(double size) {
  return std::max(1, static_cast<int>(std::lround(std::min(size, kLargestScaledSize))));
}

// The span [first, last) of `target` pixels that a picture `scaled` pixels long placed at
// `offset` covers.
std::pair<int, int> visibleSpan(int offset, int scaled, int target) {
  // Both ends count from the scaled picture's own edge. With offset -50, length 200 and target 100
  // this gives 50 to 150; with offset 25 and length 50 it gives 0 to 50.
  return {std::max(0, -offset), std::min(scaled, target - offset)};
}

}  // namespace

std::optional<FitMode> parseFitMode(std::string_view text) {
  if (text == "contain") return FitMode::kContain;
  if (text == "cover") return FitMode::kCover;
  if (text == "stretch") return FitMode::kStretch;
  return std::nullopt;
}

FitPlacement placeFit(int sourceWidth, int sourceHeight, const FitOptions& options) {
  double scaleX = double(options.width) / sourceWidth;
  double scaleY = double(options.height) / sourceHeight;
  if (options.mode != FitMode::kStretch) {
    const double scale =
        options.mode == FitMode::kContain ? std::min(scaleX, scaleY) : std::max(scaleX, scaleY);
    scaleX = scale;
    scaleY = scale;
  }
  // Each axis is capped by itself, so kStretch may shrink one and leave the other at 1. The other
  // modes share one scale and keep their aspect ratio. A 50x50 picture covering 100x100 stays
  // 50x50, with a gap of 25 on each side.
  if (!options.enlarge) {
    scaleX = std::min(scaleX, 1.0);
    scaleY = std::min(scaleY, 1.0);
  }
  FitPlacement placement;
  // An axis whose scale is exactly the target's (or 1) gets its size free of rounding.
  auto scaled = [](int source, int target, double scale) {
    // Exact comparison works because the axis that set the scale got it from this same division.
    // Multiplying back could land beside the target and leave a stray line of background.
    if (scale == double(target) / source) return target;
    if (scale == 1.0) return source;
    return roundedSize(source * scale);
  };
  placement.scaledWidth = scaled(sourceWidth, options.width, scaleX);
  placement.scaledHeight = scaled(sourceHeight, options.height, scaleY);
  // Contain leaves a gap, cover overflows; either way split it evenly. Division truncates
  // towards zero, so an odd pixel goes to the right/bottom in both cases.
  placement.left = (options.width - placement.scaledWidth) / 2;
  // A gap of 5 puts 2 rows above and 3 below; an overflow of 5 gives -2, cutting 2 rows off the
  // top and 3 off the bottom.
  placement.top = (options.height - placement.scaledHeight) / 2;
  return placement;
}

RgbaPicture placeOnCanvas(const RgbaPicture& scaled, const FitPlacement& placement,
                          const FitOptions& options) {
  if (placement.left == 0 && placement.top == 0 && scaled.width == options.width &&
      scaled.height == options.height) {
    return scaled;
  }
  RgbaPicture canvas;
  canvas.width = options.width;
  canvas.height = options.height;
  canvas.rgba.resize(canvas.offset(0, canvas.height));
  const Rgba& c = options.background;
  for (std::size_t i = 0; i < canvas.rgba.size(); i += 4) {
    canvas.rgba[i] = c.r;
    canvas.rgba[i + 1] = c.g;
    canvas.rgba[i + 2] = c.b;
    canvas.rgba[i + 3] = c.a;
  }
  const int firstX = std::max(0, -placement.left);
  const int lastX = std::min(scaled.width, options.width - placement.left);
  const int firstY = std::max(0, -placement.top);
  const int lastY = std::min(scaled.height, options.height - placement.top);
  // An empty column span would give std::copy a reversed range. An empty row span needs no such
  // test, as the loop then does not run.
  if (firstX >= lastX) return canvas;
  for (int y = firstY; y < lastY; ++y) {
    std::copy(scaled.rgba.begin() + static_cast<std::ptrdiff_t>(scaled.offset(firstX, y)),
              scaled.rgba.begin() + static_cast<std::ptrdiff_t>(scaled.offset(lastX, y)),
              canvas.rgba.begin() + static_cast<std::ptrdiff_t>(
                                        canvas.offset(firstX + placement.left, y + placement.top)));
  }
  return canvas;
}

PictureRegion visibleRegion(int sourceWidth, int sourceHeight, const FitPlacement& placement,
                            int targetWidth, int targetHeight) {
  auto span = [](int offset, int scaled, int target, int source) {
    const auto [first, last] = visibleSpan(offset, scaled, target);
    const double perPixel = double(source) / scaled;
    int start = static_cast<int>(std::lround(first * perPixel));
    int end = static_cast<int>(std::lround(last * perPixel));
    // Capping start at source - 1 leaves room for one pixel and keeps the next clamp's bounds in
    // order. With source 4, scaled 400 and target 20, the span 190 to 210 rounds to 2 and 2; end
    // is then raised to 3.
    start = std::clamp(start, 0, source - 1);
    end = std::clamp(end, start + 1, source);
    return std::pair{start, end - start};
  };
  const auto [left, width] = span(placement.left, placement.scaledWidth, targetWidth, sourceWidth);
  const auto [top, height] =
      span(placement.top, placement.scaledHeight, targetHeight, sourceHeight);
  return PictureRegion{left, top, width, height};
}

FitPlacement visiblePlacement(const FitPlacement& placement, const FitOptions& options) {
  const auto [firstX, lastX] = visibleSpan(placement.left, placement.scaledWidth, options.width);
  const auto [firstY, lastY] = visibleSpan(placement.top, placement.scaledHeight, options.height);
  // A cropped side starts at 0 because its overflow is no longer part of the picture, while a gap
  // keeps its offset.
  return FitPlacement{std::max(1, lastX - firstX), std::max(1, lastY - firstY),
                      std::max(0, placement.left), std::max(0, placement.top)};
}

ResamplingKernel fitKernel(int sourceWidth, int sourceHeight, const FitPlacement& placement,
                           const FitOptions& options) {
  const double scale = std::min(double(placement.scaledWidth) / sourceWidth,
                                double(placement.scaledHeight) / sourceHeight);
  return effectiveKernel(options.decoding.kernel, scale);
}

std::uint64_t fitMemoryBytes(const PictureSize& probed, const FitOptions& options) {
  if (options.width <= 0 || options.height <= 0) return 0;
  const FitPlacement placement = placeFit(probed.width, probed.height, options);
  const PictureRegion region =
      visibleRegion(probed.width, probed.height, placement, options.width, options.height);
  const FitPlacement shown = visiblePlacement(placement, options);
  // Chosen from the whole placement, since the rounded edges of the visible region could shift the
  // ratio slightly.
  const ResamplingKernel kernel = fitKernel(probed.width, probed.height, placement, options);
  return decodeMemoryBytes(probed.memory, region, shown.scaledWidth, shown.scaledHeight, kernel);
}

}  // namespace vellum
