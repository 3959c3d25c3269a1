#include "picture_source.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "picture_module.h"

namespace vellum {
namespace {

std::atomic<unsigned> resampleThreads{1};

// Whether the direct path gives what libvips gives for a fit of `size` under `options` that
// shows `region` of the picture at the `shown` size. The direct path resamples with Lanczos-3
// alone, so it takes only fits whose kernel that is (see fitKernel()) and that shrink or keep
// the size, libvips enlarging with another filter. It shows a JPEG's colours as they are, which
// openDirectJpeg() made sure is right (such a JPEG needs no colour management: no profile but
// an sRGB one, not CMYK, so options.decoding.cmykProfile does not matter), and has only the
// first frame. A fit option that changes how libvips resamples or colours the picture must be
// checked here too, the direct path taking only what it gives exactly as libvips would.
bool directPathFits(const PictureSize& size, const FitPlacement& placement,
                    const PictureRegion& region, const FitPlacement& shown,
                    const FitOptions& options) {
  return !needsColourManagement(size) && options.decoding.frame == 0 &&
         fitKernel(size.width, size.height, placement, options) == ResamplingKernel::kLanczos3 &&
         shown.scaledWidth <= region.width && shown.scaledHeight <= region.height;
}

}  // namespace

void setResampleThreadsPerPicture(unsigned threads) {
  resampleThreads.store(std::max(threads, 1u));
}

Result<PictureSource> PictureSource::open(const std::filesystem::path& path,
                                          const DecodeOptions& options) {
  // A JPEG has one frame; libvips says so when another is asked for.
  std::optional<DirectJpeg> direct;
  if (options.frame == 0) direct = openDirectJpeg(path);
  if (direct) {
    PictureSize size;
    size.width = direct->width();
    size.height = direct->height();
    // As libvips reads it, should the direct path not take it.
    size.memory =
        DecoderMemory{.kind = direct->coefficientBytes > 0 ? "a progressive JPEG" : "a JPEG",
                      .storedWidth = direct->storedWidth,
                      .storedHeight = direct->storedHeight,
                      .swapsAxes = direct->orientation >= 5,
                      .bytesPerPixel = direct->grey ? 1 : 3,
                      .alpha = false,
                      .heldBytes = direct->coefficientBytes,
                      .shrink = LoadShrink::kJpegBlocks,
                      .wholeAtLoadSize = false};
    return PictureSource(path, size, std::move(direct));
  }
  Result<const PictureModuleOperations*> module = pictureModule();
  if (!module.ok())
    return Status::error("cannot read picture " + path.string() + ": " + module.status().message());
  Result<PictureSize> size = (*module)->probePicture(path, options);
  if (!size.ok()) return size.status();
  return PictureSource(path, *size, std::nullopt);
}

std::uint64_t PictureSource::memoryNeeded(const FitOptions& options) const {
  if (direct_ && options.width > 0 && options.height > 0) {
    const FitPlacement placement = placeFit(size_.width, size_.height, options);
    const PictureRegion region =
        visibleRegion(size_.width, size_.height, placement, options.width, options.height);
    const FitPlacement shown = visiblePlacement(placement, options);
    if (directPathFits(size_, placement, region, shown, options)) {
      return directJpegMemoryBytes(*direct_, region, shown.scaledWidth, shown.scaledHeight);
    }
  }
  return fitMemoryBytes(size_, options);
}

Result<RgbaPicture> PictureSource::fit(const FitOptions& options) const {
  if (direct_ && options.width > 0 && options.height > 0) {
    // As fitPictureFile() does: only the part that shows is decoded and scaled.
    const FitPlacement placement = placeFit(size_.width, size_.height, options);
    const PictureRegion region =
        visibleRegion(size_.width, size_.height, placement, options.width, options.height);
    const FitPlacement shown = visiblePlacement(placement, options);
    if (directPathFits(size_, placement, region, shown, options)) {
      Result<RgbaPicture> scaled = decodeDirectJpeg(*direct_, region, shown.scaledWidth,
                                                    shown.scaledHeight, resampleThreads.load());
      if (scaled.ok()) return placeOnCanvas(*scaled, shown, options);
      // Damage fails the picture with libjpeg-turbo's words, unless the part that decodes is
      // wanted: libvips then reads past what it can. Where it fails too, libjpeg-turbo's reason
      // stands: libvips' messages are shared by all threads, so one of them may be another
      // picture's.
      if (!options.decoding.acceptDamaged) return scaled.status();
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
  Result<PictureSize> size = (*module)->probePicture(path_, options.decoding);
  if (!size.ok()) return size.status();
  return (*module)->fitPictureFile(path_, *size, options);
}

}  // namespace vellum
