#include <algorithm>
#include <cmath>

#include "fit.h"

namespace vellum {
namespace {

int roundedSize(double size) { return std::max(1, static_cast<int>(std::lround(size))); }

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
  if (firstX >= lastX) return canvas;
  for (int y = firstY; y < lastY; ++y) {
    std::copy(scaled.rgba.begin() + static_cast<std::ptrdiff_t>(scaled.offset(firstX, y)),
              scaled.rgba.begin() + static_cast<std::ptrdiff_t>(scaled.offset(lastX, y)),
              canvas.rgba.begin() + static_cast<std::ptrdiff_t>(
                                        canvas.offset(firstX + placement.left, y + placement.top)));
  }
  return canvas;
}

}  // namespace vellum
