/*
 * Shrinks or enlarges a picture to fit a square face by averaging areas, then stores the face
 * durably. The constructor works out, per axis, how much each source pixel gives to which outputs;
 * addRow() spreads each row across, then down, into running sums, so the whole source picture is
 * never held. writeFace() rounds those sums to RGBA and hands them to writeFittedFace(), and is
 * meaningful only after all `height` rows were added in order from the top.
 */
#include "area_fit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace vellum::bench {

AreaFit::AreaFit(int width, int height, int channels) : width_(width), channels_(channels) {
  const double scale = std::min(double(kFloorFaceSide) / width, double(kFloorFaceSide) / height);
  // The lower bound keeps a very flat picture visible: 4000 x 10 scales by 0.032, and its height
  // of 0.32 would round to 0.
  fittedWidth_ = std::clamp(static_cast<int>(std::lround(width * scale)), 1, kFloorFaceSide);
  fittedHeight_ = std::clamp(static_cast<int>(std::lround(height * scale)), 1, kFloorFaceSide);
  across_ = sharesOf(width, fittedWidth_);
  down_ = sharesOf(height, fittedHeight_);
  rowSums_.resize(static_cast<std::size_t>(fittedWidth_) * static_cast<std::size_t>(channels));
  sums_.resize(rowSums_.size() * static_cast<std::size_t>(fittedHeight_));
}

std::vector<std::vector<AreaFit::Share>> AreaFit::sharesOf(int sourceSize, int outputSize) {
  std::vector<std::vector<Share>> shares(static_cast<std::size_t>(sourceSize));
  // The weights reaching one output add up to about 1, so the sums are already averages and need
  // no division. With 4000 pixels onto 128 the step is 0.032: pixel 31 covers 0.992 to 1.024 and
  // gives 0.008 to output 0 and 0.024 to output 1.
  const double step = double(outputSize) / sourceSize;  // A source pixel, in output pixels.
  for (int i = 0; i < sourceSize; ++i) {
    const double from = i * step;
    const double to = (i + 1) * step;
    // The bound on outputSize matters for the last pixel, whose right edge can round to slightly
    // past the end.
    for (int o = static_cast<int>(from); o < outputSize && o < to; ++o) {
      const double overlap = std::min(to, o + 1.0) - std::max(from, double(o));
      if (overlap > 0) shares[static_cast<std::size_t>(i)].push_back({o, float(overlap)});
    }
  }
  return shares;
}

void AreaFit::addRow(const std::uint8_t* row) {
  std::fill(rowSums_.begin(), rowSums_.end(), 0.0f);
  const auto channels = static_cast<std::size_t>(channels_);
  for (int x = 0; x < width_; ++x) {
    const std::uint8_t* pixel = row + static_cast<std::size_t>(x) * channels;
    for (const Share& share : across_[static_cast<std::size_t>(x)]) {
      float* sum = &rowSums_[static_cast<std::size_t>(share.to) * channels];
      for (std::size_t c = 0; c < channels; ++c)
        sum[c] += share.weight * static_cast<float>(pixel[c]);
    }
  }
  // The row is already reduced across, so each output row it touches costs only the fitted width.
  // row_ indexes down_ unchecked: at most `height` calls are allowed.
  for (const Share& share : down_[static_cast<std::size_t>(row_)]) {
    float* sums = &sums_[static_cast<std::size_t>(share.to) * rowSums_.size()];
    for (std::size_t i = 0; i < rowSums_.size(); ++i) sums[i] += share.weight * rowSums_[i];
  }
  ++row_;
}

bool AreaFit::writeFace(const char* path) const {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(fittedWidth_ * fittedHeight_) * 4);
  const auto channels = static_cast<std::size_t>(channels_);
  for (std::size_t pixel = 0; pixel < rgba.size() / 4; ++pixel) {
    for (std::size_t c = 0; c < 4; ++c) {
      // Pictures without alpha become opaque here.
      const float value = c < channels ? sums_[pixel * channels + c] : 255.0f;
      // Adding 0.5 before the truncating cast rounds to nearest.
      rgba[pixel * 4 + c] = static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
    }
  }
  return writeFittedFace(rgba.data(), fittedWidth_, fittedHeight_, path);
}

bool writeFittedFace(const std::uint8_t* rgba, int width, int height, const char* path) {
  // Zero bytes leave the margins transparent. The picture must be at most 128 on each side; 128 x
  // 96 starts at row 16, and an odd spare pixel goes right or below.
  std::vector<std::uint8_t> face(std::size_t{kFloorFaceSide} * kFloorFaceSide * 4, 0);
  const int left = (kFloorFaceSide - width) / 2;
  const int top = (kFloorFaceSide - height) / 2;
  for (int y = 0; y < height; ++y) {
    std::copy_n(rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4,
                static_cast<std::size_t>(width) * 4,
                face.data() + (static_cast<std::size_t>(top + y) * kFloorFaceSide +
                               static_cast<std::size_t>(left)) *
                                  4);
  }
  // Durable as vellum-convert makes its output: the file synced, then its folder.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure, and the sync runs only after a complete write.
  const bool written =
      write(fd, face.data(), face.size()) == static_cast<ssize_t>(face.size()) && fsync(fd) == 0;
  // close() comes first in the condition so the descriptor is released even when writing failed.
  if (close(fd) != 0 || !written) return false;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has an empty parent path, which means the current folder.
  const int folderFd =
      open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return false;
  const bool synced = fsync(folderFd) == 0;
  return close(folderFd) == 0 && synced;
}

std::vector<std::uint8_t> readWholeFile(const char* path) {
  std::vector<std::uint8_t> bytes;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat info {};
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // One read() may return less than asked, so reading goes on until the size is reached or
    // nothing more comes.
    while (done < bytes.size()) {
      const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    // Drops the unfilled tail if the file ended before the size fstat() gave.
    bytes.resize(done);
  }
  close(fd);
  return bytes;
}

}  // namespace vellum::bench
