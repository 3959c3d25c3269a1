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

// The source pixels and weights making up each output pixel along one axis: output i takes
// perOutput consecutive source pixels from first[i] (which may lie before 0 or past the end; the
// edges repeat).
struct LanczosTaps {
  int perOutput = 0;
  std::vector<int> first;
  std::vector<std::int16_t> weights;  // perOutput weights of each output, summing to kOne.
};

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

using Taps = LanczosTaps;

// Taps for `outputSize` outputs spaced `scale` source pixels apart from the source's start.
Taps tapsFor(int outputSize, double scale) {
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

// Room for one row's sums down the columns and its padded planes.
struct RowBuffers {
  std::vector<std::int32_t> sums;
  std::vector<std::int16_t> planes;
};

// One output row from `sums`, a row of `sourceWidth` pixels summed down the columns with the
// weights of `down`: into one plane a channel, padded on both sides with the edge pixels so that
// every output's source pixels lie side by side, then across each plane into `out`.
void resampleAcross(const std::int32_t* sums, int sourceWidth, std::size_t channels,
                    const Taps& across, int width, std::vector<std::int16_t>& planes,
                    std::uint8_t* out) {
  const auto acrossTaps = static_cast<std::size_t>(across.perOutput);
  const std::size_t pad = acrossTaps + 1;
  const std::size_t planeSize = static_cast<std::size_t>(sourceWidth) + 2 * pad;
  planes.resize(planeSize * channels);
  constexpr int kShift = kWeightBits - kBetweenBits;
  for (std::size_t c = 0; c < channels; ++c) {
    std::int16_t* plane = &planes[c * planeSize];
    for (std::size_t x = 0; x < static_cast<std::size_t>(sourceWidth); ++x) {
      plane[pad + x] =
          static_cast<std::int16_t>((sums[x * channels + c] + (1 << (kShift - 1))) >> kShift);
    }
    std::fill(plane, plane + pad, plane[pad]);
    std::fill(plane + pad + static_cast<std::size_t>(sourceWidth), plane + planeSize,
              plane[pad + static_cast<std::size_t>(sourceWidth) - 1]);
  }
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

// Adds `weight` times each byte of `row` to `sums` (`count` of each).
void addWeighted(std::int32_t* sums, const std::uint8_t* row, std::size_t count,
                 std::int32_t weight) {
  for (std::size_t i = 0; i < count; ++i) sums[i] += weight * std::int32_t{row[i]};
}

// Output rows [firstRow, endRow) of `result` from `source`: for each, down the columns first,
// over whole interleaved rows (which vectorises), then across.
void resampleRows(const PixelGrid& source, const Taps& down, const Taps& across, PixelGrid& result,
                  int firstRow, int endRow, RowBuffers& buffers) {
  const auto channels = static_cast<std::size_t>(source.channels);
  const std::size_t sourceRow = static_cast<std::size_t>(source.width) * channels;
  const std::size_t outputRow = static_cast<std::size_t>(result.width) * channels;
  const auto downTaps = static_cast<std::size_t>(down.perOutput);
  std::vector<std::int32_t>& sums = buffers.sums;
  sums.resize(sourceRow);
  for (int y = firstRow; y < endRow; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    const std::int16_t* weights = &down.weights[static_cast<std::size_t>(y) * downTaps];
    for (std::size_t k = 0; k < downTaps; ++k) {
      const int sy = std::clamp(down.first[static_cast<std::size_t>(y)] + static_cast<int>(k), 0,
                                source.height - 1);
      addWeighted(sums.data(), source.pixels.data() + static_cast<std::size_t>(sy) * sourceRow,
                  sourceRow, weights[k]);
    }
    resampleAcross(sums.data(), source.width, channels, across, result.width, buffers.planes,
                   result.pixels.data() + static_cast<std::size_t>(y) * outputRow);
  }
}

}  // namespace

PixelGrid resampleLanczos3(const PixelGrid& source, int width, int height, unsigned threads) {
  const auto channels = static_cast<std::size_t>(source.channels);
  const std::size_t outputRow = static_cast<std::size_t>(width) * channels;
  const Taps down = tapsFor(height, double(source.height) / height);
  const Taps across = tapsFor(width, double(source.width) / width);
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

RowStreamResampler::RowStreamResampler(int sourceWidth, int sourceHeight, int channels, int width,
                                       int height, int boxAcross, int boxDown)
    : boxAcross_(std::max(1, boxAcross)),
      boxDown_(std::max(1, boxDown)),
      sourceWidth_((sourceWidth + boxAcross_ - 1) / boxAcross_),
      sourceHeight_((sourceHeight + boxDown_ - 1) / boxDown_),
      boxedRows_(sourceHeight),
      rawWidth_(sourceWidth),
      channels_(static_cast<std::size_t>(channels)),
      // The outputs spaced as the whole source asks, the last box being partly past its edge.
      down_(std::make_unique<Taps>(tapsFor(height, double(sourceHeight) / boxDown_ / height))),
      across_(std::make_unique<Taps>(tapsFor(width, double(sourceWidth) / boxAcross_ / width))) {
  result_.width = width;
  result_.height = height;
  result_.channels = channels;
  result_.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                        channels_);
  if (boxAcross_ > 1 || boxDown_ > 1) {
    boxSums_.assign(static_cast<std::size_t>(sourceWidth_) * channels_, 0);
    boxRow_.resize(boxSums_.size());
  }
}

int RowStreamResampler::libvipsBoxFor(int sourceSize, int outputSize) {
  return std::max(1, static_cast<int>(double(sourceSize) / outputSize / 2.0));
}

void RowStreamResampler::addToBoxes(const std::uint8_t* row) {
  // Each box of boxAcross_ pixels summed, the last filled up with the edge pixel.
  for (int x = 0; x < sourceWidth_; ++x) {
    std::uint32_t* sums = &boxSums_[static_cast<std::size_t>(x) * channels_];
    for (int k = 0; k < boxAcross_; ++k) {
      const auto from = static_cast<std::size_t>(std::min(x * boxAcross_ + k, rawWidth_ - 1));
      for (std::size_t c = 0; c < channels_; ++c) sums[c] += row[from * channels_ + c];
    }
  }
  ++rowsInBox_;
}

void RowStreamResampler::addRow(const std::uint8_t* row) {
  if (boxAcross_ == 1 && boxDown_ == 1) {
    addBoxedRow(row);
    return;
  }
  if (rawRows_ >= boxedRows_) return;
  addToBoxes(row);
  ++rawRows_;
  // The last box down filled up with the edge row.
  while (rawRows_ == boxedRows_ && rowsInBox_ < boxDown_) addToBoxes(row);
  if (rowsInBox_ < boxDown_) return;
  const auto count = static_cast<std::uint32_t>(boxAcross_ * boxDown_);
  for (std::size_t i = 0; i < boxSums_.size(); ++i) {
    boxRow_[i] = static_cast<std::uint8_t>((boxSums_[i] + count / 2) / count);
  }
  std::fill(boxSums_.begin(), boxSums_.end(), 0);
  rowsInBox_ = 0;
  addBoxedRow(boxRow_.data());
}

RowStreamResampler::~RowStreamResampler() = default;

// The first and last source rows output row `y` takes, its taps clamped to the picture.
int RowStreamResampler::firstRowOf(int y) const {
  return std::clamp(down_->first[static_cast<std::size_t>(y)], 0, sourceHeight_ - 1);
}

int RowStreamResampler::lastRowOf(int y) const {
  return std::clamp(down_->first[static_cast<std::size_t>(y)] + down_->perOutput - 1, 0,
                    sourceHeight_ - 1);
}

void RowStreamResampler::addBoxedRow(const std::uint8_t* row) {
  if (row_ >= sourceHeight_) return;
  const std::size_t sourceRow = static_cast<std::size_t>(sourceWidth_) * channels_;
  while (nextOutput_ < result_.height && firstRowOf(nextOutput_) <= row_) {
    std::vector<std::int32_t> sums;
    if (!spare_.empty()) {
      sums = std::move(spare_.back());
      spare_.pop_back();
    }
    sums.assign(sourceRow, 0);
    open_.push_back(OpenRow{nextOutput_++, std::move(sums)});
  }
  const auto downTaps = static_cast<std::size_t>(down_->perOutput);
  for (OpenRow& open : open_) {
    // The weights of every tap that reads this row (all those past an edge read the edge row).
    const std::int16_t* weights = &down_->weights[static_cast<std::size_t>(open.y) * downTaps];
    const int first = down_->first[static_cast<std::size_t>(open.y)];
    std::int32_t weight = 0;
    for (std::size_t k = 0; k < downTaps; ++k) {
      if (std::clamp(first + static_cast<int>(k), 0, sourceHeight_ - 1) == row_) {
        weight += weights[k];
      }
    }
    if (weight != 0) addWeighted(open.sums.data(), row, sourceRow, weight);
  }
  while (!open_.empty() && lastRowOf(open_.front().y) <= row_) {
    OpenRow& done = open_.front();
    resampleAcross(done.sums.data(), sourceWidth_, channels_, *across_, result_.width, planes_,
                   result_.pixels.data() + static_cast<std::size_t>(done.y) *
                                               static_cast<std::size_t>(result_.width) * channels_);
    spare_.push_back(std::move(done.sums));
    open_.pop_front();
  }
  ++row_;
}

std::uint64_t RowStreamResampler::memoryBytes(int sourceWidth, int sourceHeight, int channels,
                                              int width, int height) {
  // Boxes only make the rows held narrower and fewer: the bound without them holds.
  // Output rows open at once: those whose taps reach a source row, plus one being started.
  const double scale = std::max(double(sourceHeight) / height, 1.0);
  const auto open = static_cast<std::uint64_t>(std::ceil(2 * kLobes)) + 2;
  const std::uint64_t sourceRow =
      static_cast<std::uint64_t>(sourceWidth) * static_cast<std::uint64_t>(channels);
  const std::uint64_t taps = static_cast<std::uint64_t>(std::ceil(2 * kLobes * scale)) + 1;
  return (open + 1) * sourceRow * 4 + sourceRow * 2 +
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
             static_cast<std::uint64_t>(channels) +
         (static_cast<std::uint64_t>(width) + static_cast<std::uint64_t>(height)) * taps * 2;
}

}  // namespace vellum
