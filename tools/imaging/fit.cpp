/*
 * Fits a picture to a target by scaling only the part that will show. Both the file path and the
 * in-memory path first place the whole picture, then derive the visible source region and where
 * that part lands. They scale the region to that size and put it on the canvas. The file path
 * leaves cropping and scaling to the decoder, while the other does both with libvips.
 */
#include "fit.h"

#include <string>

#include <vips/vips8>

#include "decode.h"
#include "vips_image.h"
#include "vips_runtime.h"

namespace vellum {
namespace {

using vips::VError;
using vips::VImage;

Status checkTarget(const FitOptions& options) {
  if (options.width > 0 && options.height > 0) return Status();
  return Status::error("target size " + std::to_string(options.width) + "x" +
                       std::to_string(options.height) + " is empty");
}

}  // namespace

Result<RgbaPicture> fitPictureFile(const std::filesystem::path& path, const FitOptions& options) {
  // Checked before probing, so an empty target is refused without opening the file. The overload
  // below checks again because callers can reach it directly.
  if (Status target = checkTarget(options); !target.ok()) {
    return Status::error("cannot fit " + path.string() + ": " + target.message());
  }
  Result<PictureSize> size = probePicture(path, options.decoding);
  if (!size.ok()) return size.status();
  return fitPictureFile(path, *size, options);
}

Result<RgbaPicture> fitPictureFile(const std::filesystem::path& path, const PictureSize& probed,
                                   const FitOptions& options) {
  if (Status target = checkTarget(options); !target.ok()) {
    return Status::error("cannot fit " + path.string() + ": " + target.message());
  }
  const FitPlacement placement = placeFit(probed.width, probed.height, options);
  // For example, 400 x 200 covering 100 x 100 is scaled to 200 x 100 at left -50. The region is
  // then the middle 200 x 200 at left 100, and `shown` is 100 x 100 at offset 0.
  const PictureRegion region =
      visibleRegion(probed.width, probed.height, placement, options.width, options.height);
  const FitPlacement shown = visiblePlacement(placement, options);
  DecodeOptions decoding = options.decoding;
  // Resolved here from the whole picture's scale: the region is rounded to whole pixels, so its
  // own scale can differ slightly and might select another kernel.
  decoding.kernel = fitKernel(probed.width, probed.height, placement, options);
  Result<RgbaPicture> scaled =
      decodeRegionResized(path, probed, region, shown.scaledWidth, shown.scaledHeight, decoding);
  if (!scaled.ok()) return scaled.status();
  // `scaled` is already cropped, so it goes with `shown`; the offsets in `placement` would crop it
  // a second time.
  return placeOnCanvas(*scaled, shown, options);
}

Result<RgbaPicture> fitPicture(const RgbaPicture& picture, const FitOptions& options) {
  if (Status target = checkTarget(options); !target.ok()) return target;
  if (Status started = ensureVipsStarted(); !started.ok()) return started;
  const FitPlacement placement = placeFit(picture.width, picture.height, options);
  const PictureRegion region =
      visibleRegion(picture.width, picture.height, placement, options.width, options.height);
  const FitPlacement shown = visiblePlacement(placement, options);
  try {
    // The libvips C++ calls report failure by throwing VError, so cropping and resizing stay
    // inside the try.
    const VImage cropped =
        fromPicture(picture).extract_area(region.left, region.top, region.width, region.height);
    const RgbaPicture scaled =
        toPicture(resizeRgba(cropped, shown.scaledWidth, shown.scaledHeight,
                             fitKernel(picture.width, picture.height, placement, options)));
    return placeOnCanvas(scaled, shown, options);
  } catch (const VError& error) {
    return vipsFailure("cannot fit picture", error);
  }
}

}  // namespace vellum
