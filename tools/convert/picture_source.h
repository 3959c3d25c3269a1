// Reading one picture for conversion, by libjpeg-turbo, libpng or libwebp directly where that
// gives the same result as libvips, by the picture module otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "imaging/decode.h"
#include "imaging/fit.h"
#include "imaging/jpeg_direct_decode.h"
#include "imaging/png_direct_decode.h"
#include "imaging/rgba_picture.h"
#include "imaging/webp_direct_decode.h"
#include "vellum/result.h"

namespace vellum {

// How many threads PictureSource::fit() may use to resample one large JPEG decoded directly (at
// least 1, the default). A program converting one picture gives it its cores; a batch, which
// converts pictures side by side, leaves it at 1. Safe to call while other threads convert.
void setResampleThreadsPerPicture(unsigned threads);

// A picture file whose header has been read.
class PictureSource {
 public:
  // Reads the header of the picture at `path`, of the frame options.frame, as probePicture() of
  // imaging/decode.h does. A plain JPEG, PNG or still WebP (see openDirectJpeg(),
  // openDirectPng(), openDirectWebp()) whose first frame is asked for is read without libvips;
  // any other file loads the picture module. An error names `path` and why it cannot be read.
  static Result<PictureSource> open(const std::filesystem::path& path,
                                    const DecodeOptions& options = {});

  // The size as shown upright, and what decoding it costs in memory.
  const PictureSize& size() const { return size_; }

  // An upper bound of the bytes fit(options) takes besides what the program holds already.
  std::uint64_t memoryNeeded(const FitOptions& options) const;

  // The picture fitted to options.width x options.height, as fitPictureFile() of imaging/fit.h
  // gives it. A plain JPEG, PNG or WebP that the fit only shrinks, with Lanczos-3
  // (options.decoding.kernel `automatic` or `lanczos3`), or a PNG or WebP that it enlarges with
  // nearest neighbour, is decoded directly (the result differs from libvips' by at most a level
  // or so per channel); everything else (a PNG or WebP with translucent pixels to smooth, say)
  // goes to libvips. A damaged picture fails with kDamagedPictureReason and the direct decoder's
  // reason, unless options.decoding.acceptDamaged: libvips then reads past what it can.
  Result<RgbaPicture> fit(const FitOptions& options) const;

 private:
  // The file for a direct decoder, if any.
  using Direct = std::variant<std::monostate, DirectJpeg, DirectPng, DirectWebp>;

  PictureSource(std::filesystem::path path, PictureSize size, Direct direct)
      : path_(std::move(path)), size_(std::move(size)), direct_(std::move(direct)) {}

  Result<RgbaPicture> fitWithLibvips(const FitOptions& options) const;

  std::filesystem::path path_;
  PictureSize size_;
  Direct direct_;
};

}  // namespace vellum
