#include "fit.h"

#include <algorithm>
#include <cmath>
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
  if (Status target = checkTarget(options); !target.ok()) {
    return Status::error("cannot fit " + path.string() + ": " + target.message());
  }
  Result<PictureSize> size = probePicture(path);
  if (!size.ok()) return size.status();
  return fitPictureFile(path, *size, options);
}

Result<RgbaPicture> fitPictureFile(const std::filesystem::path& path, const PictureSize& probed,
                                   const FitOptions& options) {
  if (Status target = checkTarget(options); !target.ok()) {
    return Status::error("cannot fit " + path.string() + ": " + target.message());
  }
  const FitPlacement placement = placeFit(probed.width, probed.height, options);
  Result<RgbaPicture> scaled =
      decodePictureResized(path, probed, placement.scaledWidth, placement.scaledHeight);
  if (!scaled.ok()) return scaled.status();
  return fitPicture(*scaled, options);
}

Result<RgbaPicture> fitPicture(const RgbaPicture& picture, const FitOptions& options) {
  if (Status target = checkTarget(options); !target.ok()) return target;
  if (Status started = ensureVipsStarted(); !started.ok()) return started;
  const FitPlacement placement = placeFit(picture.width, picture.height, options);
  if (picture.width == placement.scaledWidth && picture.height == placement.scaledHeight) {
    return placeOnCanvas(picture, placement, options);
  }
  try {
    const RgbaPicture scaled = toPicture(toSrgbRgba8(fromPicture(picture).thumbnail_image(
        placement.scaledWidth,
        VImage::option()->set("height", placement.scaledHeight)->set("size", VIPS_SIZE_FORCE))));
    return placeOnCanvas(scaled, placement, options);
  } catch (const VError& error) {
    return vipsFailure("cannot fit picture", error);
  }
}

}  // namespace vellum
