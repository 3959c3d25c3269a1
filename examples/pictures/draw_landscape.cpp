#include "draw_landscape.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vellum {
namespace {

using vips::VImage;
using Colour = std::vector<double>;

// `canvas` with `colour` wherever `mask` is non-zero.
VImage paint(const VImage& canvas, const VImage& mask, const Colour& colour) {
  return mask.ifthenelse(colour, canvas);
}

// Non-zero where `value` lies in [low, high).
VImage within(const VImage& value, double low, double high) {
  return (value >= low) & (value < high);
}

}  // namespace

VImage drawLandscape(int width, int height) {
  const double w = width;
  const double h = height;
  const double unit = std::min(w, h);
  const VImage xyz = VImage::xyz(width, height).cast(VIPS_FORMAT_FLOAT);
  const VImage x = xyz[0];
  const VImage y = xyz[1];

  // Sky: deep blue at the top to pale blue at the horizon and below.
  const Colour top = {30, 60, 160};
  const Colour horizon = {200, 225, 250};
  const double skyDepth = 0.62 * h;
  const VImage t = (y < skyDepth).ifthenelse(y / skyDepth, 1.0);
  VImage canvas = t.linear({horizon[0] - top[0], horizon[1] - top[1], horizon[2] - top[2]},
                           {top[0], top[1], top[2]});

  // Sun, centred a little above the middle so it crosses both seams of a 2x2 poster.
  const VImage dx = x - 0.5 * w;
  const VImage dy = y - 0.44 * h;
  const VImage distance2 = dx * dx + dy * dy;
  const double radius = 0.17 * unit;
  canvas = paint(canvas, distance2 < (1.25 * radius) * (1.25 * radius), {255, 235, 150});
  canvas = paint(canvas, distance2 < radius * radius, {255, 200, 40});

  // A cloud of three overlapping ellipses on the upper left.
  for (const auto& [cx, cy, rx] : std::vector<std::array<double, 3>>{
           {0.22, 0.22, 0.09}, {0.30, 0.19, 0.10}, {0.37, 0.23, 0.08}}) {
    const VImage ex = (x - cx * w) / (rx * w);
    const VImage ey = (y - cy * h) / (0.55 * rx * w);
    canvas = paint(canvas, ex * ex + ey * ey < 1.0, {245, 245, 250});
  }

  // Far hills crossing the middle row, near hills at the bottom; sin() works in degrees.
  const VImage farRidge = (x * (540.0 / w)).sin() * (0.06 * h) + 0.58 * h;
  canvas = paint(canvas, y > farRidge, {60, 140, 70});
  const VImage nearRidge = ((x * (360.0 / w)) + 120.0).sin() * (0.05 * h) + 0.76 * h;
  canvas = paint(canvas, y > nearRidge, {30, 95, 40});

  // Wooden frame, then a marker square in each corner just inside it.
  const double frame = std::max(2.0, 0.035 * unit);
  const VImage inFrame = (x < frame) | (x >= w - frame) | (y < frame) | (y >= h - frame);
  canvas = paint(canvas, inFrame, {120, 75, 35});
  const double side = std::max(3.0, 0.09 * unit);
  const double nearEdge = frame;
  const double farX = w - frame - side;
  const double farY = h - frame - side;
  const VImage left = within(x, nearEdge, nearEdge + side);
  const VImage right = within(x, farX, farX + side);
  const VImage upper = within(y, nearEdge, nearEdge + side);
  const VImage lower = within(y, farY, farY + side);
  canvas = paint(canvas, left & upper, {220, 30, 30});
  canvas = paint(canvas, right & upper, {250, 220, 0});
  canvas = paint(canvas, left & lower, {30, 60, 220});
  canvas = paint(canvas, right & lower, {255, 255, 255});

  return canvas.cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace vellum
