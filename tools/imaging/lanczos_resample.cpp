#include "lanczos_resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace vellum {
namespace {

constexpr double kLobes = 3.0;

double lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (x <= -kLobes || x >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The source pixels and weights making up each output pixel along one axis.
struct Taps {
  int perOutput = 0;
  std::vector<int> sources;    // perOutput source indices of each output, edges repeated.
  std::vector<float> weights;  // perOutput weights of each output, summing to 1.
};

Taps tapsFor(int sourceSize, int outputSize) {
  const double scale = double(sourceSize) / outputSize;
  const double stretch = std::max(scale, 1.0);
  const double support = kLobes * stretch;
  Taps taps;
  taps.perOutput = static_cast<int>(std::ceil(2 * support)) + 1;
  const std::size_t count =
      static_cast<std::size_t>(outputSize) * static_cast<std::size_t>(taps.perOutput);
  taps.sources.resize(count);
  taps.weights.resize(count);
  for (int i = 0; i < outputSize; ++i) {
    const double centre = (i + 0.5) * scale;  // In source coordinates, pixel edges at integers.
    const int first = static_cast<int>(std::floor(centre - support));
    const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(taps.perOutput);
    double sum = 0;
    for (int k = 0; k < taps.perOutput; ++k) {
      const double weight = lanczos3((first + k + 0.5 - centre) / stretch);
      taps.sources[at + static_cast<std::size_t>(k)] = std::clamp(first + k, 0, sourceSize - 1);
      taps.weights[at + static_cast<std::size_t>(k)] = static_cast<float>(weight);
      sum += weight;
    }
    for (int k = 0; k < taps.perOutput; ++k) {
      float& weight = taps.weights[at + static_cast<std::size_t>(k)];
      weight = static_cast<float>(weight / sum);
    }
  }
  return taps;
}

std::uint8_t toByte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// One output row from `column`, a row already filtered down the columns (source width, floats).
template <int kChannels>
void filterRow(const float* column, const Taps& across, int width, std::uint8_t* out) {
  const auto perOutput = static_cast<std::size_t>(across.perOutput);
  for (int x = 0; x < width; ++x) {
    const std::size_t at = static_cast<std::size_t>(x) * perOutput;
    const int* sources = &across.sources[at];
    const float* weights = &across.weights[at];
    float sums[kChannels] = {};
    for (std::size_t k = 0; k < perOutput; ++k) {
      const float* pixel = column + static_cast<std::size_t>(sources[k]) * kChannels;
      for (int c = 0; c < kChannels; ++c) sums[c] += weights[k] * pixel[c];
    }
    for (int c = 0; c < kChannels; ++c) {
      out[static_cast<std::size_t>(x) * kChannels + static_cast<std::size_t>(c)] = toByte(sums[c]);
    }
  }
}

}  // namespace

PixelGrid resampleLanczos3(const PixelGrid& source, int width, int height) {
  const int channels = source.channels;
  const std::size_t sourceRow =
      static_cast<std::size_t>(source.width) * static_cast<std::size_t>(channels);
  const std::size_t outputRow =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  const Taps down = tapsFor(source.height, height);
  const Taps across = tapsFor(source.width, width);
  PixelGrid result;
  result.width = width;
  result.height = height;
  result.channels = channels;
  result.pixels.resize(outputRow * static_cast<std::size_t>(height));
  // Each output row: down the columns first (whole rows at a time, which vectorises), then
  // across, kept as floats in between so that only the result is rounded.
  std::vector<float> column(sourceRow);
  const auto perOutput = static_cast<std::size_t>(down.perOutput);
  for (int y = 0; y < height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * perOutput;
    std::fill(column.begin(), column.end(), 0.0F);
    for (std::size_t k = 0; k < perOutput; ++k) {
      const std::uint8_t* row =
          source.pixels.data() + static_cast<std::size_t>(down.sources[at + k]) * sourceRow;
      const float weight = down.weights[at + k];
      for (std::size_t i = 0; i < sourceRow; ++i) column[i] += weight * float(row[i]);
    }
    std::uint8_t* out = result.pixels.data() + static_cast<std::size_t>(y) * outputRow;
    switch (channels) {
      case 1:
        filterRow<1>(column.data(), across, width, out);
        break;
      case 3:
        filterRow<3>(column.data(), across, width, out);
        break;
      default:
        filterRow<4>(column.data(), across, width, out);
        break;
    }
  }
  return result;
}

}  // namespace vellum
