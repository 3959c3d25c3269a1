// Decoding plain JPEGs straight to a reduced size with libjpeg-turbo, without libvips.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "mapped_file.h"
#include "picture_region.h"
#include "rgba_picture.h"
#include "vellum/result.h"

namespace vellum {

// Files larger than this are left to libvips rather than read whole into memory.
inline constexpr std::uintmax_t kMaxDirectJpegBytes = std::uintmax_t{256} << 20;

// A JPEG file, mapped into memory, whose pixels can be shown as they are: Y'CbCr, RGB or grey (not
// CMYK or YCCK), with no ICC profile or an sRGB one (named so, and giving sRGB's colours as
// actsAsSrgb() of icc_profile.h finds: so probePicture() of decode.h finds that such a picture
// needs no colour management), and an EXIF orientation that is known.
struct DirectJpeg {
  std::filesystem::path path;
  MappedFile file;
  int storedWidth = 0;  // As the pixels are stored, before the orientation is applied.
  int storedHeight = 0;
  int orientation = 1;  // EXIF orientation, 1 to 8.
  bool grey = false;
  // The DCT coefficients libjpeg-turbo holds whole while it decodes a progressive file.
  std::uint64_t coefficientBytes = 0;

  // The size as shown upright.
  int width() const { return orientation >= 5 ? storedHeight : storedWidth; }
  int height() const { return orientation >= 5 ? storedWidth : storedHeight; }
};

// Opens the JPEG at `path` when it can take the direct path: a regular file of at most
// kMaxDirectJpegBytes that starts like a JPEG, with a readable header and metadata that need
// nothing beyond the direct path (see DirectJpeg). nullopt for every other file, unreadable ones
// included: libvips then reads it, and says why it cannot.
std::optional<DirectJpeg> openDirectJpeg(const std::filesystem::path& path);

// Decodes `jpeg` upright, resized to exactly `width` x `height` (positive, at most its upright
// size on each axis): the JPEG is decoded at 1/8, 1/4 or 1/2 scale where that still leaves a
// reduction of two or more, then resampled with Lanczos-3 (on up to `threads` threads), then
// turned upright. 8-bit sRGB
// RGBA, opaque. An error naming the file when libjpeg-turbo reports damage, even damage it could
// decode past (the message then has kDamagedPictureReason and libjpeg-turbo's own words), or the
// file shrank while it was read, or the size is out of range.
Result<RgbaPicture> decodeDirectJpeg(const DirectJpeg& jpeg, int width, int height,
                                     unsigned threads = 1);

// The same for `region` of the upright picture alone (inside it, non-empty), resized to `width` x
// `height` (at most the region's size on each axis), as decodeRegionResized() of decode.h cuts
// and scales it: the scale of the decode is chosen for the region, the region is cut out of the
// decoded pixels with its edges rounded to them, and only then resampled.
Result<RgbaPicture> decodeDirectJpeg(const DirectJpeg& jpeg, const PictureRegion& region, int width,
                                     int height, unsigned threads = 1);

// Whether the JPEG at `path` decodes without a warning from libjpeg-turbo (corrupt or missing
// data, extraneous bytes before a marker, a file that ends early): decoded at 1/8 scale, which
// reads every bit of its scans. An error naming the file, kDamagedPictureReason and
// libjpeg-turbo's words when it does not; Ok for a file libjpeg-turbo cannot even start to read
// (whoever decodes it then says why).
Status checkJpegIntact(const std::filesystem::path& path);

// An upper bound of the bytes decodeDirectJpeg() of `region` to `width` x `height` takes: the
// coefficients of a progressive file, the pixels decoded at the scale chosen, and the copies
// that are cut, turned and resampled from them.
std::uint64_t directJpegMemoryBytes(const DirectJpeg& jpeg, const PictureRegion& region, int width,
                                    int height);

}  // namespace vellum
