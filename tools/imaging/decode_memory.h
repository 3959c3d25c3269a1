// How much memory decoding a picture takes, told from its header before any pixel is decoded.
#pragma once

#include <cstdint>
#include <string>

#include "picture_region.h"
#include "resampling_kernel.h"

namespace vellum {

// How far a loader shrinks a picture while it decodes it.
enum class LoadShrink {
  kNone,
  kJpegBlocks,  // by 1, 2, 4 or 8 (the DCT scaling of libjpeg)
  kAnyWhole,    // by any whole factor (libwebp's scaling)
};

// How a picture's decoder uses memory, as its header tells (probePicture() of decode.h fills it
// in).
struct DecoderMemory {
  // What the picture is, for messages: "a lossless WebP", "a GIF", ...
  std::string kind;
  // The picture as stored, before any EXIF turn: loaders stream its rows in this shape.
  int storedWidth = 0;
  int storedHeight = 0;
  // The EXIF turn swaps width and height: the rows streamed are the upright picture's columns.
  bool swapsAxes = false;
  // Bytes of one pixel as the loader passes it on (bands times bytes per sample).
  int bytesPerPixel = 4;
  bool alpha = false;
  // Bytes the decoder holds at once whatever size is asked for: a whole frame (a GIF, a lossless
  // WebP's pixels, a HEIF, an interlaced PNG), a progressive JPEG's coefficients, a TIFF's strip.
  std::uint64_t heldBytes = 0;
  LoadShrink shrink = LoadShrink::kNone;
  // The loader makes the whole frame at the size it loads at (libvips' WebP loader does).
  bool wholeAtLoadSize = false;
};

// The factor a loader shrinking as `shrink` says decodes `region` (of the picture as stored or
// upright: both axes count alike) by when it is to become `width` x `height`: as libvips'
// thumbnail does, a reduction of at least two is left for the resampling kernel, which smooths
// what shrinking on load alone would alias. 1 for kNone.
int loadShrinkFor(LoadShrink shrink, const PictureRegion& region, int width, int height);

// An upper bound of the bytes that decoding `region` of a picture whose decoder is `memory` to
// `width` x `height` with `kernel` (resolved, not kAutomatic) takes, besides what the program
// itself holds: what the decoder holds, the rows that the pipeline between the loader and the
// result keeps (which grow with the width loaded), and the result.
std::uint64_t decodeMemoryBytes(const DecoderMemory& memory, const PictureRegion& region, int width,
                                int height, ResamplingKernel kernel);

// What the program holds before it decodes anything (its libraries, libvips' own buffers): a
// picture is allowed this besides decodeMemoryBytes().
inline constexpr std::uint64_t kProgramBaseBytes = std::uint64_t{40} << 20;

}  // namespace vellum
