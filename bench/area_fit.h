// What every floor program of the converter does besides decoding: the file read, an area resize
// of the decoded rows to fit a 128 x 128 face, and the face, centred on transparent, written as
// one durable file.
#pragma once

#include <cstdint>
#include <vector>

namespace vellum::bench {

inline constexpr int kFloorFaceSide = 128;

// Takes a `width` x `height` picture of `channels` (3: RGB, 4: RGBA) a row at a time and averages
// it by area into the largest size that fits the face, aspect kept.
class AreaFit {
 public:
  AreaFit(int width, int height, int channels);

  // The size the picture is fitted to.
  int fittedWidth() const { return fittedWidth_; }
  int fittedHeight() const { return fittedHeight_; }

  // Takes the next row (width * channels bytes).
  void addRow(const std::uint8_t* row);

  // Writes the face (65,536 bytes of RGBA) to `path` as writeFittedFace() does.
  bool writeFace(const char* path) const;

 private:
  // How source pixel i of an axis spreads over the outputs: output `to` takes `weight` of it.
  struct Share {
    int to;
    float weight;
  };
  static std::vector<std::vector<Share>> sharesOf(int sourceSize, int outputSize);

  int width_;
  int channels_;
  int fittedWidth_;
  int fittedHeight_;
  int row_ = 0;
  std::vector<std::vector<Share>> across_;
  std::vector<std::vector<Share>> down_;
  std::vector<float> rowSums_;
  std::vector<float> sums_;
};

// Writes an already fitted `width` x `height` RGBA picture as the face, centred, and syncs the
// file and its folder (as vellum-convert makes its outputs durable); false when that fails.
bool writeFittedFace(const std::uint8_t* rgba, int width, int height, const char* path);

// The bytes of the file at `path` in as few reads as it takes; empty when it cannot be read.
std::vector<std::uint8_t> readWholeFile(const char* path);

}  // namespace vellum::bench
