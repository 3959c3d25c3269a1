// Decoding plain PNGs straight to the size asked for with libpng, without libvips.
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
inline constexpr std::uintmax_t kMaxDirectPngBytes = std::uintmax_t{1} << 30;

// A PNG file, mapped into memory, whose pixels can be shown as they are: at most 8 bits a sample,
// not interlaced, and nothing that changes its colours or turns it (no iCCP chunk but an sRGB
// profile that gives sRGB's colours, no gAMA that pngGammaProfile() of png_colour.h makes a
// profile of, no eXIf chunk before the pixels).
struct DirectPng {
  std::filesystem::path path;
  MappedFile file;
  int width = 0;
  int height = 0;
  // Channels of the rows decoded: 1 (grey), 3 (RGB) or 4 (RGBA: an alpha channel, a tRNS chunk,
  // or grey with alpha made RGBA).
  int channels = 3;
};

// Opens the PNG at `path` when it can take the direct path (see DirectPng): a regular file of at
// most kMaxDirectPngBytes whose chunks before the pixels libpng reads. nullopt for every other
// file, unreadable ones included: libvips then reads it, and says why it cannot.
std::optional<DirectPng> openDirectPng(const std::filesystem::path& path);

// Decodes `region` of `png` (inside it, non-empty) to exactly `width` x `height`, as
// decodeRegionResized() of decode.h cuts and scales it with `kernel`: kLanczos3 for a size at
// most the region's on each axis (the rows are resampled as they are decoded, never held whole),
// or kNearest for a size at least the region's. 8-bit sRGB RGBA. An error naming the file when
// libpng reports damage (the message then has kDamagedPictureReason and libpng's words) or the
// file shrank while it was read;
// nothing for a picture with translucent pixels to resample with Lanczos-3, which libvips does
// on premultiplied alpha, or for a kernel or size outside the above.
DirectDecode decodeDirectPng(const DirectPng& png, const PictureRegion& region, int width,
                             int height, ResamplingKernel kernel);

// An upper bound of the bytes decodeDirectPng() of `region` to `width` x `height` takes: libpng's
// rows and inflate window, the resampler's sums (or the region itself, for kNearest) and the
// copies made of the result.
std::uint64_t directPngMemoryBytes(const DirectPng& png, const PictureRegion& region, int width,
                                   int height, ResamplingKernel kernel);

}  // namespace vellum
