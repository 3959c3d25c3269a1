// Decoding still WebPs straight to a reduced size with libwebp, without libvips.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "direct_decode.h"
#include "mapped_file.h"
#include "picture_region.h"
#include "resampling_kernel.h"

namespace vellum {

// Files larger than this are left to libvips rather than mapped.
inline constexpr std::uintmax_t kMaxDirectWebpBytes = std::uintmax_t{256} << 20;

// A still WebP file, mapped into memory, whose pixels can be shown as they are: no ICC profile
// but an sRGB one that gives sRGB's colours. (Its EXIF orientation is ignored, as browsers and
// decodePicture() of decode.h ignore a WebP's.)
struct DirectWebp {
  std::filesystem::path path;
  MappedFile file;
  int width = 0;
  int height = 0;
  bool alpha = false;
  bool lossless = false;
};

// Opens the WebP at `path` when it can take the direct path (see DirectWebp): a regular file of
// at most kMaxDirectWebpBytes whose header libwebp reads, not an animation. nullopt for every
// other file, unreadable ones included: libvips then reads it, and says why it cannot.
std::optional<DirectWebp> openDirectWebp(const std::filesystem::path& path);

// Decodes `region` of `webp` (inside it, non-empty) to exactly `width` x `height` as
// decodeRegionResized() of decode.h cuts and scales it with `kernel`: kLanczos3 for a size at
// most the region's on each axis, decoded by libwebp at 1/n of its size (as libvips' loader does
// at the scale it is given) where that still leaves a reduction of two, then resampled; or
// kNearest for a size at least the region's. 8-bit sRGB RGBA. An error naming the file when libwebp
// cannot decode it (the message then has kDamagedPictureReason) or the file shrank while it was
// read; nothing for a picture with translucent pixels to resample with Lanczos-3, or a kernel or
// size outside the above.
DirectDecode decodeDirectWebp(const DirectWebp& webp, const PictureRegion& region, int width,
                              int height, ResamplingKernel kernel);

// An upper bound of the bytes decodeDirectWebp() of `region` to `width` x `height` takes: what
// libwebp holds (a lossless picture's whole pixels, a lossy one's alpha plane), the pixels
// decoded at the scale chosen, and the copies cut and resampled from them.
std::uint64_t directWebpMemoryBytes(const DirectWebp& webp, const PictureRegion& region, int width,
                                    int height, ResamplingKernel kernel);

}  // namespace vellum
