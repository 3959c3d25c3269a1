#include "picture_source.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "picture_module.h"

namespace vellum {
namespace {

std::atomic<unsigned> resampleThreads{1};

// Whether the direct JPEG path gives what libvips gives for a fit of `size` under `options` that
// shows `region` of the picture at the `shown` size. The direct path resamples with Lanczos-3
// alone, so it takes only fits whose kernel that is (see fitKernel()) and that shrink or keep
// the size, libvips enlarging with another filter. It shows a JPEG's colours as they are, which
// openDirectJpeg() made sure is right (such a JPEG needs no colour management: no profile but
// an sRGB one, not CMYK, so options.decoding.cmykProfile does not matter), and has only the
// first frame. A fit option that changes how libvips resamples or colours the picture must be
// checked here too, the direct paths taking only what they give exactly as libvips would (the
// PNG and WebP decoders check the kernel and size themselves).
bool directJpegFits(const PictureSize& size, const FitPlacement& placement,
                    const PictureRegion& region, const FitPlacement& shown,
                    const FitOptions& options) {
  return !needsColourManagement(size) && options.decoding.frame == 0 &&
         fitKernel(size.width, size.height, placement, options) == ResamplingKernel::kLanczos3 &&
         shown.scaledWidth <= region.width && shown.scaledHeight <= region.height;
}

// What a fit decodes: `region` of the picture, scaled to `shown` with `kernel`.
struct FitDecode {
  FitPlacement placement;
  PictureRegion region;
  FitPlacement shown;
  ResamplingKernel kernel;
};

FitDecode fitDecodeOf(const PictureSize& size, const FitOptions& options) {
  const FitPlacement placement = placeFit(size.width, size.height, options);
  return FitDecode{
      .placement = placement,
      .region = visibleRegion(size.width, size.height, placement, options.width, options.height),
      .shown = visiblePlacement(placement, options),
      .kernel = fitKernel(size.width, size.height, placement, options)};
}

PictureSize jpegSize(const DirectJpeg& jpeg) {
  PictureSize size;
  size.width = jpeg.width();
  size.height = jpeg.height();
  // As libvips reads it, should the direct path not take it.
  size.memory = DecoderMemory{.kind = jpeg.coefficientBytes > 0 ? "a progressive JPEG" : "a JPEG",
                              .storedWidth = jpeg.storedWidth,
                              .storedHeight = jpeg.storedHeight,
                              .swapsAxes = jpeg.orientation >= 5,
                              .bytesPerPixel = jpeg.grey ? 1 : 3,
                              .alpha = false,
                              .heldBytes = jpeg.coefficientBytes,
                              .shrink = LoadShrink::kJpegBlocks,
                              .wholeAtLoadSize = false};
  return size;
}

PictureSize pngSize(const DirectPng& png) {
  PictureSize size;
  size.width = png.width;
  size.height = png.height;
  size.memory = DecoderMemory{.kind = "a PNG",
                              .storedWidth = png.width,
                              .storedHeight = png.height,
                              .swapsAxes = false,
                              .bytesPerPixel = png.channels,
                              .alpha = png.channels == 4,
                              .heldBytes = 0,
                              .shrink = LoadShrink::kNone,
                              .wholeAtLoadSize = false};
  return size;
}

PictureSize webpSize(const DirectWebp& webp) {
  PictureSize size;
  size.width = webp.width;
  size.height = webp.height;
  const auto pixels =
      static_cast<std::uint64_t>(webp.width) * static_cast<std::uint64_t>(webp.height);
  size.memory = DecoderMemory{.kind = webp.lossless ? "a lossless WebP" : "a WebP",
                              .storedWidth = webp.width,
                              .storedHeight = webp.height,
                              .swapsAxes = false,
                              .bytesPerPixel = webp.alpha ? 4 : 3,
                              .alpha = webp.alpha,
                              .heldBytes = webp.lossless ? pixels * 4 : (webp.alpha ? pixels : 0),
                              .shrink = LoadShrink::kAnyWhole,
                              .wholeAtLoadSize = true};
  return size;
}

}  // namespace

void setResampleThreadsPerPicture(unsigned threads) {
  resampleThreads.store(std::max(threads, 1u));
}

Result<PictureSource> PictureSource::open(const std::filesystem::path& path,
                                          const DecodeOptions& options) {
  // These formats have one frame; libvips says so when another is asked for.
  if (options.frame == 0) {
    if (std::optional<DirectJpeg> jpeg = openDirectJpeg(path)) {
      PictureSize size = jpegSize(*jpeg);
      return PictureSource(path, std::move(size), std::move(*jpeg));
    }
    if (std::optional<DirectPng> png = openDirectPng(path)) {
      PictureSize size = pngSize(*png);
      return PictureSource(path, std::move(size), std::move(*png));
    }
    if (std::optional<DirectWebp> webp = openDirectWebp(path)) {
      PictureSize size = webpSize(*webp);
      return PictureSource(path, std::move(size), std::move(*webp));
    }
  }
  Result<const PictureModuleOperations*> module = pictureModule();
  if (!module.ok())
    return Status::error("cannot read picture " + path.string() + ": " + module.status().message());
  Result<PictureSize> size = (*module)->probePicture(path, options);
  if (!size.ok()) return size.status();
  return PictureSource(path, *size, std::monostate());
}

std::uint64_t PictureSource::memoryNeeded(const FitOptions& options) const {
  const std::uint64_t libvips = fitMemoryBytes(size_, options);
  if (std::holds_alternative<std::monostate>(direct_) || options.width <= 0 ||
      options.height <= 0 || options.decoding.frame != 0) {
    return libvips;
  }
  const FitDecode decode = fitDecodeOf(size_, options);
  const int width = decode.shown.scaledWidth;
  const int height = decode.shown.scaledHeight;
  if (const auto* jpeg = std::get_if<DirectJpeg>(&direct_)) {
    if (!directJpegFits(size_, decode.placement, decode.region, decode.shown, options))
      return libvips;
    return directJpegMemoryBytes(*jpeg, decode.region, width, height);
  }
  // A translucent picture turns to libvips once decoded, so either may be the larger.
  if (const auto* png = std::get_if<DirectPng>(&direct_)) {
    const std::uint64_t direct =
        directPngMemoryBytes(*png, decode.region, width, height, decode.kernel);
    return png->channels == 4 ? std::max(direct, libvips) : direct;
  }
  const DirectWebp& webp = std::get<DirectWebp>(direct_);
  const std::uint64_t direct =
      directWebpMemoryBytes(webp, decode.region, width, height, decode.kernel);
  return webp.alpha ? std::max(direct, libvips) : direct;
}

Result<RgbaPicture> PictureSource::fit(const FitOptions& options) const {
  if (std::holds_alternative<std::monostate>(direct_) || options.width <= 0 ||
      options.height <= 0 || options.decoding.frame != 0) {
    return fitWithLibvips(options);
  }
  // As fitPictureFile() does: only the part that shows is decoded and scaled.
  const FitDecode decode = fitDecodeOf(size_, options);
  const int width = decode.shown.scaledWidth;
  const int height = decode.shown.scaledHeight;
  DirectDecode scaled;
  if (const auto* jpeg = std::get_if<DirectJpeg>(&direct_)) {
    if (directJpegFits(size_, decode.placement, decode.region, decode.shown, options)) {
      scaled = decodeDirectJpeg(*jpeg, decode.region, width, height, resampleThreads.load());
    }
  } else if (const auto* png = std::get_if<DirectPng>(&direct_)) {
    scaled = decodeDirectPng(*png, decode.region, width, height, decode.kernel);
  } else {
    scaled = decodeDirectWebp(std::get<DirectWebp>(direct_), decode.region, width, height,
                              decode.kernel);
  }
  if (!scaled) return fitWithLibvips(options);
  if (scaled->ok()) return placeOnCanvas(**scaled, decode.shown, options);
  // Damage fails the picture with the direct decoder's words, unless the part that decodes is
  // wanted: libvips then reads past what it can. Where it fails too, the direct decoder's reason
  // stands: libvips' messages are shared by all threads, so one of them may be another
  // picture's.
  if (!options.decoding.acceptDamaged) return scaled->status();
  Result<RgbaPicture> fitted = fitWithLibvips(options);
  if (!fitted.ok()) return scaled->status();
  return fitted;
}

Result<RgbaPicture> PictureSource::fitWithLibvips(const FitOptions& options) const {
  Result<const PictureModuleOperations*> module = pictureModule();
  if (!module.ok())
    return Status::error("cannot read picture " + path_.string() + ": " +
                         module.status().message());
  if (std::holds_alternative<std::monostate>(direct_))
    return (*module)->fitPictureFile(path_, size_, options);
  // The header as libvips reads it, which may say more than the direct path needed.
  Result<PictureSize> size = (*module)->probePicture(path_, options.decoding);
  if (!size.ok()) return size.status();
  return (*module)->fitPictureFile(path_, *size, options);
}

}  // namespace vellum
