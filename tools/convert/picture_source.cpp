#include "picture_source.h"

#include <utility>

#include "picture_module.h"

namespace vellum {
namespace {

// The direct path resamples with Lanczos-3, as libvips does when it shrinks; libvips enlarges
// with another filter, so the direct path only takes fits that shrink or keep the size. A fit
// option that changes how libvips resamples or colours the picture must be checked here too,
// the direct path taking only what it gives exactly as libvips would.
bool directPathFits(const DirectJpeg& jpeg, const FitPlacement& placement) {
  return placement.scaledWidth <= jpeg.width() && placement.scaledHeight <= jpeg.height();
}

}  // namespace

Result<PictureSource> PictureSource::open(const std::filesystem::path& path) {
  if (std::optional<DirectJpeg> direct = openDirectJpeg(path)) {
    const PictureSize size{direct->width(), direct->height(), false};
    return PictureSource(path, size, std::move(direct));
  }
  Result<const PictureModuleOperations*> module = pictureModule();
  if (!module.ok())
    return Status::error("cannot read picture " + path.string() + ": " + module.status().message());
  Result<PictureSize> size = (*module)->probePicture(path);
  if (!size.ok()) return size.status();
  return PictureSource(path, *size, std::nullopt);
}

Result<RgbaPicture> PictureSource::fit(const FitOptions& options) const {
  if (direct_ && options.width > 0 && options.height > 0) {
    const FitPlacement placement = placeFit(size_.width, size_.height, options);
    if (directPathFits(*direct_, placement)) {
      Result<RgbaPicture> scaled =
          decodeDirectJpeg(*direct_, placement.scaledWidth, placement.scaledHeight);
      if (scaled.ok()) return placeOnCanvas(*scaled, placement, options);
      // libvips decides about damage: it reads past what it can, as it always has. Where it
      // fails too, libjpeg-turbo's reason stands: libvips' messages are shared by all threads,
      // so one of them may be another picture's.
      Result<RgbaPicture> fitted = fitWithLibvips(options);
      if (!fitted.ok()) return scaled.status();
      return fitted;
    }
  }
  return fitWithLibvips(options);
}

Result<RgbaPicture> PictureSource::fitWithLibvips(const FitOptions& options) const {
  Result<const PictureModuleOperations*> module = pictureModule();
  if (!module.ok())
    return Status::error("cannot read picture " + path_.string() + ": " +
                         module.status().message());
  if (!direct_) return (*module)->fitPictureFile(path_, size_, options);
  // The header as libvips reads it, which may say more than the direct path needed.
  Result<PictureSize> size = (*module)->probePicture(path_);
  if (!size.ok()) return size.status();
  return (*module)->fitPictureFile(path_, *size, options);
}

}  // namespace vellum
