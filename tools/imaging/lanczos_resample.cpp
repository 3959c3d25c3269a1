#include "lanczos_resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

namespace vellum {
namespace {

constexpr double kLobes = 3.0;

double lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (x <= -kLobes || x >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// Weights are fixed point with this many fractional bits, summing to exactly one; values between
// the passes keep kBetweenBits fractional bits, which leaves every sum within 32 bits.
constexpr int kWeightBits = 14;
constexpr int kBetweenBits = 6;
constexpr int kOne = 1 << kWeightBits;

// The source pixels and weights making up each output pixel along one axis: output i takes
// perOutput consecutive source pixels from first[i] (which may lie before 0 or past the end; the
// edges repeat).
struct Taps {
  int perOutput = 0;
  std::vector<int> first;
  std::vector<std::int16_t> weights;  // perOutput weights of each output, summing to kOne.
};

Taps tapsFor(int sourceSize, int outputSize) {
  const double scale = double(sourceSize) / outputSize;
  const double stretch = std::max(scale, 1.0);
  const double support = kLobes * stretch;
  Taps taps;
  taps.perOutput = static_cast<int>(std::ceil(2 * support)) + 1;
  const auto perOutput = static_cast<std::size_t>(taps.perOutput);
  taps.first.resize(static_cast<std::size_t>(outputSize));
  taps.weights.resize(static_cast<std::size_t>(outputSize) * perOutput);
  std::vector<double> exact(perOutput);
  for (int i = 0; i < outputSize; ++i) {
    const double centre = (i + 0.5) * scale;  // In source coordinates, pixel edges at integers.
    const int first = static_cast<int>(std::floor(centre - support));
    taps.first[static_cast<std::size_t>(i)] = first;
    double sum = 0;
    for (std::size_t k = 0; k < perOutput; ++k) {
      exact[k] = lanczos3((first + static_cast<int>(k) + 0.5 - centre) / stretch);
      sum += exact[k];
    }
    std::int16_t* weights = &taps.weights[static_cast<std::size_t>(i) * perOutput];
    int total = 0;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < perOutput; ++k) {
      weights[k] = static_cast<std::int16_t>(std::lround(exact[k] / sum * kOne));
      total += weights[k];
      if (weights[k] > weights[largest]) largest = k;
    }
    // Whatever rounding left over goes to the largest weight, so that flat areas stay exact.
    weights[largest] = static_cast<std::int16_t>(weights[largest] + (kOne - total));
  }
  return taps;
}

// Output rows [firstRow, endRow) of `result` from `source`: for each, down the columns first,
// over whole interleaved rows (which vectorises), into one plane a channel, padded on both sides
// with the edge pixels so that every output's source pixels lie side by side; then across each
// plane.
// Room for one row's sums down the columns and its padded planes.
struct RowBuffers {
  std::vector<std::int32_t> sums;
  std::vector<std::int16_t> planes;
};

void resampleRows(const PixelGrid& source, const Taps& down, const Taps& across, PixelGrid& result,
                  int firstRow, int endRow, RowBuffers& buffers) {
  const auto channels = static_cast<std::size_t>(source.channels);
  const std::size_t sourceRow = static_cast<std::size_t>(source.width) * channels;
  const int width = result.width;
  const std::size_t outputRow = static_cast<std::size_t>(width) * channels;
  const auto downTaps = static_cast<std::size_t>(down.perOutput);
  const auto acrossTaps = static_cast<std::size_t>(across.perOutput);
  const std::size_t pad = acrossTaps + 1;
  const std::size_t planeSize = static_cast<std::size_t>(source.width) + 2 * pad;
  std::vector<std::int32_t>& sums = buffers.sums;
  std::vector<std::int16_t>& planes = buffers.planes;
  sums.resize(sourceRow);
  planes.resize(planeSize * channels);
  for (int y = firstRow; y < endRow; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    const std::int16_t* weights = &down.weights[static_cast<std::size_t>(y) * downTaps];
    for (std::size_t k = 0; k < downTaps; ++k) {
      const int sy = std::clamp(down.first[static_cast<std::size_t>(y)] + static_cast<int>(k), 0,
                                source.height - 1);
      const std::uint8_t* row = source.pixels.data() + static_cast<std::size_t>(sy) * sourceRow;
      const std::int32_t weight = weights[k];
      for (std::size_t i = 0; i < sourceRow; ++i) sums[i] += weight * std::int32_t{row[i]};
    }
    constexpr int kShift = kWeightBits - kBetweenBits;
    for (std::size_t c = 0; c < channels; ++c) {
      std::int16_t* plane = &planes[c * planeSize];
      for (std::size_t x = 0; x < static_cast<std::size_t>(source.width); ++x) {
        plane[pad + x] =
            static_cast<std::int16_t>((sums[x * channels + c] + (1 << (kShift - 1))) >> kShift);
      }
      std::fill(plane, plane + pad, plane[pad]);
      std::fill(plane + pad + static_cast<std::size_t>(source.width), plane + planeSize,
                plane[pad + static_cast<std::size_t>(source.width) - 1]);
    }
    std::uint8_t* out = result.pixels.data() + static_cast<std::size_t>(y) * outputRow;
    constexpr int kFinalShift = kWeightBits + kBetweenBits;
    for (std::size_t c = 0; c < channels; ++c) {
      const std::int16_t* plane = &planes[c * planeSize];
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        const std::int16_t* from = plane + static_cast<std::ptrdiff_t>(pad) +
                                   across.first[x];  // Within the padding at the edges.
        const std::int16_t* w = &across.weights[x * acrossTaps];
        std::int32_t sum = 0;
        for (std::size_t k = 0; k < acrossTaps; ++k) sum += std::int32_t{w[k]} * from[k];
        out[x * channels + c] = static_cast<std::uint8_t>(
            std::clamp((sum + (1 << (kFinalShift - 1))) >> kFinalShift, 0, 255));
      }
    }
  }
}

}  // namespace

PixelGrid resampleLanczos3(const PixelGrid& source, int width, int height, unsigned threads) {
  const auto channels = static_cast<std::size_t>(source.channels);
  const std::size_t outputRow = static_cast<std::size_t>(width) * channels;
  const Taps down = tapsFor(source.height, height);
  const Taps across = tapsFor(source.width, width);
  PixelGrid result;
  result.width = width;
  result.height = height;
  result.channels = source.channels;
  result.pixels.resize(outputRow * static_cast<std::size_t>(height));
  // Bands of rows on several threads, where the work is worth starting them: a poster's picture,
  // not a face's.
  constexpr std::size_t kLeastPixelsForThreads = std::size_t{1} << 20;
  const std::size_t pixels =
      static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
  const unsigned bands =
      pixels < kLeastPixelsForThreads
          ? 1
          : std::clamp(threads, 1u, static_cast<unsigned>(std::max(height / 16, 1)));
  // Each band's buffers are made here, so that the threads allocate nothing.
  std::vector<RowBuffers> buffers(bands);
  const std::size_t sourceRow = static_cast<std::size_t>(source.width) * channels;
  const std::size_t planeSize =
      static_cast<std::size_t>(source.width) + 2 * (static_cast<std::size_t>(across.perOutput) + 1);
  for (RowBuffers& band : buffers) {
    band.sums.resize(sourceRow);
    band.planes.resize(planeSize * channels);
  }
  std::vector<std::jthread> helpers;
  int first = 0;
  for (unsigned band = 0; band < bands; ++band) {
    const int end = static_cast<int>(static_cast<long long>(height) * (band + 1) / bands);
    RowBuffers& own = buffers[band];
    if (band + 1 == bands) {
      resampleRows(source, down, across, result, first, end, own);
      break;
    }
    try {
      helpers.emplace_back(
          [&, first, end] { resampleRows(source, down, across, result, first, end, own); });
    } catch (const std::system_error&) {
      resampleRows(source, down, across, result, first, end, own);
    }
    first = end;
  }
  helpers.clear();  // Joins them.
  return result;
}

}  // namespace vellum
