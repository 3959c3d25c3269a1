// Fitting a picture to a target size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "decode.h"
#include "rgba_picture.h"
#include "vellum/result.h"

namespace vellum {

enum class FitMode {
  kContain,  // The whole picture, as large as fits, centred; the rest is background.
  kCover,    // Fills the target; what overflows is cropped evenly from both sides.
  kStretch,  // Fills the target exactly, ignoring the aspect ratio.
};

// Parses "contain", "cover" or "stretch"; nullopt for anything else.
std::optional<FitMode> parseFitMode(std::string_view text);

struct FitOptions {
  int width = 0;  // Target size in pixels; both must be positive.
  int height = 0;
  FitMode mode = FitMode::kContain;
  Rgba background;  // Fills what kContain leaves uncovered; fully transparent by default.
  // False: the picture is never scaled up, on either axis; where it is then smaller than the
  // target, the rest is background, the picture centred.
  bool enlarge = true;
  // How the file is read (fitPictureFile()), and the kernel that scales the picture: an
  // `automatic` kernel is resolved by effectiveKernel() against the picture's scale (for
  // kStretch, the smaller of the two axes').
  DecodeOptions decoding;
};

// Where a source picture lands inside the target: it is scaled to scaledWidth x scaledHeight and
// its top-left corner placed at (left, top) of the target. Negative offsets mean cropping.
struct FitPlacement {
  int scaledWidth = 0;
  int scaledHeight = 0;
  int left = 0;
  int top = 0;
};

// The placement of a `sourceWidth` x `sourceHeight` picture (both positive) under `options`.
// Scaled sizes are rounded to whole pixels and at least 1.
FitPlacement placeFit(int sourceWidth, int sourceHeight, const FitOptions& options);

// `scaled`, sized as `placement` says, placed on an options.width x options.height canvas of
// options.background: centred with a gap (contain) or cropped (cover) as placement's offsets say.
RgbaPicture placeOnCanvas(const RgbaPicture& scaled, const FitPlacement& placement,
                          const FitOptions& options);

// The part of a `sourceWidth` x `sourceHeight` picture that `placement` leaves visible on a
// `targetWidth` x `targetHeight` target, in the picture's pixels (rounded, at least one).
PictureRegion visibleRegion(int sourceWidth, int sourceHeight, const FitPlacement& placement,
                            int targetWidth, int targetHeight);

// Where the visible part of a picture placed by `placement` on an options.width x
// options.height target lands: its size (at least one pixel each way) and its offset, which is
// never negative. placeOnCanvas() of that part, so sized, under this placement gives what it
// gives of the whole picture under `placement`.
FitPlacement visiblePlacement(const FitPlacement& placement, const FitOptions& options);

// The kernel that scales a `sourceWidth` x `sourceHeight` picture as `placement` says:
// options.decoding.kernel, with `automatic` resolved by effectiveKernel() against the smaller
// of the two axes' scales.
ResamplingKernel fitKernel(int sourceWidth, int sourceHeight, const FitPlacement& placement,
                           const FitOptions& options);

// An upper bound of the bytes that fitPictureFile() of a picture whose header is `probed` takes
// under `options`, besides what the program holds already (see decodeMemoryBytes()).
std::uint64_t fitMemoryBytes(const PictureSize& probed, const FitOptions& options);

// Decodes the picture at `path` (see decodePicture()) straight to options.width x options.height
// under `options`, shrinking on load where the format allows. Only the part that shows is
// decoded and scaled: under kCover the overflow is cut away before the rest is enlarged, so no
// intermediate is larger than the picture or the target. Returns an error naming `path` if it
// cannot be decoded or if the target size is not positive.
Result<RgbaPicture> fitPictureFile(const std::filesystem::path& path, const FitOptions& options);

// The same for a picture whose header probePicture() has just read.
Result<RgbaPicture> fitPictureFile(const std::filesystem::path& path, const PictureSize& probed,
                                   const FitOptions& options);

// Fits an already decoded `picture` (non-empty) to options.width x options.height. Returns an
// error if the target size is not positive.
Result<RgbaPicture> fitPicture(const RgbaPicture& picture, const FitOptions& options);

}  // namespace vellum
