#include "fit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <vips/vips8>

#include "decode.h"
#include "vips_image.h"
#include "vips_runtime.h"

namespace vellum {
namespace {

using vips::VError;
using vips::VImage;

// Scaled sizes stay far enough below INT_MAX for offsets and sums; only a picture thousands of
// times longer than wide, enlarged under kCover, comes near, and its visible part is then
// placed to within a pixel.
constexpr double kLargestScaledSize = 1 << 29;

int roundedSize(double size) {
  return std::max(1, static_cast<int>(std::lround(std::min(size, kLargestScaledSize))));
}

Status checkTarget(const FitOptions& options) {
  if (options.width > 0 && options.height > 0) return Status();
  return Status::error("target size " + std::to_string(options.width) + "x" +
                       std::to_string(options.height) + " is empty");
}

// Places `scaled`, already sized as `placement` says, on the target canvas of the background
// colour. A negative offset crops, so this serves cover as well as contain.
RgbaPicture compose(const RgbaPicture& scaled, const FitPlacement& placement,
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
  if (firstX >= lastX) return canvas;
  for (int y = firstY; y < lastY; ++y) {
    std::copy(scaled.rgba.begin() + static_cast<std::ptrdiff_t>(scaled.offset(firstX, y)),
              scaled.rgba.begin() + static_cast<std::ptrdiff_t>(scaled.offset(lastX, y)),
              canvas.rgba.begin() + static_cast<std::ptrdiff_t>(
                                        canvas.offset(firstX + placement.left, y + placement.top)));
  }
  return canvas;
}

// The span [first, last) of `target` pixels that a picture `scaled` pixels long placed at
// `offset` covers.
std::pair<int, int> visibleSpan(int offset, int scaled, int target) {
  return {std::max(0, -offset), std::min(scaled, target - offset)};
}

// Where the visible part of a picture placed by `placement` lands: its size, and its offset,
// which is never negative.
FitPlacement visiblePlacement(const FitPlacement& placement, const FitOptions& options) {
  const auto [firstX, lastX] = visibleSpan(placement.left, placement.scaledWidth, options.width);
  const auto [firstY, lastY] = visibleSpan(placement.top, placement.scaledHeight, options.height);
  return FitPlacement{std::max(1, lastX - firstX), std::max(1, lastY - firstY),
                      std::max(0, placement.left), std::max(0, placement.top)};
}

ResamplingKernel kernelFor(int sourceWidth, int sourceHeight, const FitPlacement& placement,
                           const FitOptions& options) {
  const double scale = std::min(double(placement.scaledWidth) / sourceWidth,
                                double(placement.scaledHeight) / sourceHeight);
  return effectiveKernel(options.decoding.kernel, scale);
}

}  // namespace

PictureRegion visibleRegion(int sourceWidth, int sourceHeight, const FitPlacement& placement,
                            int targetWidth, int targetHeight) {
  auto span = [](int offset, int scaled, int target, int source) {
    const auto [first, last] = visibleSpan(offset, scaled, target);
    const double perPixel = double(source) / scaled;
    int start = static_cast<int>(std::lround(first * perPixel));
    int end = static_cast<int>(std::lround(last * perPixel));
    start = std::clamp(start, 0, source - 1);
    end = std::clamp(end, start + 1, source);
    return std::pair{start, end - start};
  };
  const auto [left, width] = span(placement.left, placement.scaledWidth, targetWidth, sourceWidth);
  const auto [top, height] =
      span(placement.top, placement.scaledHeight, targetHeight, sourceHeight);
  return PictureRegion{left, top, width, height};
}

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
  if (!options.enlarge) {
    scaleX = std::min(scaleX, 1.0);
    scaleY = std::min(scaleY, 1.0);
  }
  FitPlacement placement;
  // An axis whose scale is exactly the target's (or 1) gets its size free of rounding.
  auto scaled = [](int source, int target, double scale) {
    if (scale == double(target) / source) return target;
    if (scale == 1.0) return source;
    return roundedSize(source * scale);
  };
  placement.scaledWidth = scaled(sourceWidth, options.width, scaleX);
  placement.scaledHeight = scaled(sourceHeight, options.height, scaleY);
  // Contain leaves a gap, cover overflows; either way split it evenly. Division truncates
  // towards zero, so an odd pixel goes to the right/bottom in both cases.
  placement.left = (options.width - placement.scaledWidth) / 2;
  placement.top = (options.height - placement.scaledHeight) / 2;
  return placement;
}

Result<RgbaPicture> fitPictureFile(const std::filesystem::path& path, const FitOptions& options) {
  if (Status target = checkTarget(options); !target.ok()) {
    return Status::error("cannot fit " + path.string() + ": " + target.message());
  }
  Result<PictureSize> size = probePicture(path);
  if (!size.ok()) return size.status();
  return fitPictureFile(path, *size, options);
}

Result<RgbaPicture> fitPictureFile(const std::filesystem::path& path, const PictureSize& probed,
                                   const FitOptions& options) {
  if (Status target = checkTarget(options); !target.ok()) {
    return Status::error("cannot fit " + path.string() + ": " + target.message());
  }
  const FitPlacement placement = placeFit(probed.width, probed.height, options);
  const PictureRegion region =
      visibleRegion(probed.width, probed.height, placement, options.width, options.height);
  const FitPlacement shown = visiblePlacement(placement, options);
  DecodeOptions decoding = options.decoding;
  decoding.kernel = kernelFor(probed.width, probed.height, placement, options);
  Result<RgbaPicture> scaled =
      decodeRegionResized(path, probed, region, shown.scaledWidth, shown.scaledHeight, decoding);
  if (!scaled.ok()) return scaled.status();
  return compose(*scaled, shown, options);
}

Result<RgbaPicture> fitPicture(const RgbaPicture& picture, const FitOptions& options) {
  if (Status target = checkTarget(options); !target.ok()) return target;
  if (Status started = ensureVipsStarted(); !started.ok()) return started;
  const FitPlacement placement = placeFit(picture.width, picture.height, options);
  const PictureRegion region =
      visibleRegion(picture.width, picture.height, placement, options.width, options.height);
  const FitPlacement shown = visiblePlacement(placement, options);
  try {
    const VImage cropped =
        fromPicture(picture).extract_area(region.left, region.top, region.width, region.height);
    const RgbaPicture scaled =
        toPicture(resizeRgba(cropped, shown.scaledWidth, shown.scaledHeight,
                             kernelFor(picture.width, picture.height, placement, options)));
    return compose(scaled, shown, options);
  } catch (const VError& error) {
    return vipsFailure("cannot fit picture", error);
  }
}

}  // namespace vellum
