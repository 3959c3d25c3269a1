// Resizing pixels with a separable Lanczos-3 filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "picture_orientation.h"

namespace vellum {

// `source` (non-empty) resized to exactly `width` x `height` (both positive; the axes scale
// independently) with a Lanczos-3 filter, widened by the reduction factor when shrinking so that
// every source pixel counts. Samples are taken at pixel centres; past the edges the edge pixels
// repeat. Channels (1, 3 or 4 a pixel) are filtered independently, in the values as stored (no
// gamma change). A large picture is resampled in bands of rows on up to `threads` threads (the
// result is the same).
PixelGrid resampleLanczos3(const PixelGrid& source, int width, int height, unsigned threads = 1);

struct LanczosTaps;

// resampleLanczos3() of a picture that arrives one row at a time, top to bottom, giving the same
// pixels: only the sums of the output rows that the latest rows still feed are held, never the
// source. Optionally the source is first averaged in boxes of whole pixels, as libvips' resize
// does before its Lanczos-3 (see libvipsBoxFor()). Not copyable.
class RowStreamResampler {
 public:
  // A `sourceWidth` x `sourceHeight` source of `channels` (1, 3 or 4) to `width` x `height`, all
  // positive, averaged first in boxes of `boxAcross` x `boxDown` pixels (the last ones filled up
  // with the edge pixels); the outputs are spaced as the source's own size asks.
  RowStreamResampler(int sourceWidth, int sourceHeight, int channels, int width, int height,
                     int boxAcross = 1, int boxDown = 1);

  // The box libvips' resize averages `sourceSize` pixels in before its Lanczos-3 makes
  // `outputSize` of them: half the reduction, rounded down, at least 1.
  static int libvipsBoxFor(int sourceSize, int outputSize);
  ~RowStreamResampler();
  RowStreamResampler(const RowStreamResampler&) = delete;
  RowStreamResampler& operator=(const RowStreamResampler&) = delete;

  // Takes the next source row (sourceWidth * channels bytes); rows past the last are ignored.
  void addRow(const std::uint8_t* row);
  // Whether every source row has been added, so that result() is complete.
  bool complete() const { return row_ >= sourceHeight_; }
  PixelGrid& result() { return result_; }

  // An upper bound of the bytes such a resampler holds, its result included.
  static std::uint64_t memoryBytes(int sourceWidth, int sourceHeight, int channels, int width,
                                   int height);

 private:
  struct OpenRow {
    int y = 0;
    std::vector<std::int32_t> sums;
  };
  int firstRowOf(int y) const;
  int lastRowOf(int y) const;
  void addBoxedRow(const std::uint8_t* row);
  void addToBoxes(const std::uint8_t* row);

  int boxAcross_;
  int boxDown_;
  int sourceWidth_;   // In boxes.
  int sourceHeight_;  // In boxes.
  int boxedRows_;     // The source's rows before boxing.
  int rawWidth_;      // The source's width before boxing.
  int rawRows_ = 0;   // Source rows taken so far.
  int rowsInBox_ = 0;
  std::vector<std::uint32_t> boxSums_;
  std::vector<std::uint8_t> boxRow_;
  std::size_t channels_;
  std::unique_ptr<LanczosTaps> down_;
  std::unique_ptr<LanczosTaps> across_;
  PixelGrid result_;
  int row_ = 0;         // Source rows added so far.
  int nextOutput_ = 0;  // The first output row not yet started.
  std::deque<OpenRow> open_;
  std::vector<std::vector<std::int32_t>> spare_;
  std::vector<std::int16_t> planes_;
};

}  // namespace vellum
