#include "decode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <vips/vips8>

#include "colour_management.h"
#include "vips_image.h"
#include "vips_runtime.h"

namespace vellum {
namespace {

using vips::VError;
using vips::VImage;
using vips::VOption;

std::string readContext(const std::filesystem::path& path) {
  return "cannot read picture " + path.string();
}

// Only regular files are read: a FIFO or device would block or never end, and libvips opens
// the name itself.
Status checkReadable(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return Status::error(readContext(path) + ": no such file");
    return Status::error(readContext(path) + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) return Status::error(readContext(path) + ": not a regular file");
  return Status();
}

int orientationOf(const VImage& image) {
  if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
  return image.get_int(VIPS_META_ORIENTATION);
}

// Orientations 5 to 8 turn the picture a quarter, swapping width and height.
bool swapsAxes(const VImage& image) {
  const int orientation = orientationOf(image);
  return orientation >= 5 && orientation <= 8;
}

int framesOf(const VImage& header) {
  if (header.get_typeof(VIPS_META_N_PAGES) == 0) return 1;
  return std::max(1, header.get_int(VIPS_META_N_PAGES));
}

const char* loaderOf(const VImage& header) {
  return header.get_typeof("vips-loader") != 0 ? header.get_string("vips-loader") : "";
}

// Load options for the frame `frame` of a file that has `frames`; only loaders of files with
// several frames know the "page" option.
VOption* frameOption(VOption* options, int frames, int frame) {
  if (frames > 1) options->set("page", frame);
  return options;
}

// The header of frame `frame`. Frames of a document may differ in size, so the first one's
// header does not tell.
Result<VImage> readHeader(const std::filesystem::path& path, int frame, int& frames) {
  forgetVipsWarnings();  // a failure of this picture is told by its own warnings only
  VImage first =
      VImage::new_from_file(path.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
  frames = framesOf(first);
  if (frame < 0 || frame >= frames) {
    const std::string has =
        frames == 1 ? "has 1 frame" : "has " + std::to_string(frames) + " frames";
    return Status::error(readContext(path) + ": it " + has + ", so there is no frame " +
                         std::to_string(frame + 1));
  }
  if (frame == 0) return first;
  return VImage::new_from_file(
      path.c_str(),
      frameOption(VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL), frames, frame));
}

// The block shrink a JPEG can be decoded with (1, 2, 4 or 8) when `region` of it is to become
// `width` x `height`. Like libvips' thumbnail, a factor of at least 2 is left for the resampling
// kernel: block shrinking alone would alias.
int jpegShrinkFor(const PictureRegion& region, int width, int height) {
  const double factor = std::min(double(region.width) / width, double(region.height) / height);
  for (int shrink : {8, 4, 2}) {
    if (factor >= 2.0 * shrink) return shrink;
  }
  return 1;
}

// `region`, given in pixels of the picture as `shown` upright, cut out of `upright`, which may
// be smaller (shrunk on load); rounded to whole pixels, at least one.
VImage cropRegion(const VImage& upright, const PictureSize& shown, const PictureRegion& region) {
  const PictureRegion cut =
      regionAtSize(region, shown.width, shown.height, upright.width(), upright.height());
  if (cut.left == 0 && cut.top == 0 && cut.width == upright.width() &&
      cut.height == upright.height()) {
    return upright;
  }
  return upright.extract_area(cut.left, cut.top, cut.width, cut.height);
}

// Loads `region` of the picture at `path` as `width` x `height` 8-bit sRGB RGBA, scaled with
// options.kernel, which is not `automatic`.
VImage loadRegion(const std::filesystem::path& path, const PictureSize& probed,
                  const PictureRegion& region, int width, int height,
                  const DecodeOptions& options) {
  const VImage header = VImage::new_from_file(
      path.c_str(), frameOption(VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL),
                                probed.frames, options.frame));
  // Turning the picture upright needs it whole; only then is it read at random.
  const bool upright = orientationOf(header) == 1;
  auto load =
      frameOption(VImage::option()
                      ->set("fail_on", VIPS_FAIL_ON_TRUNCATED)
                      ->set("access", upright ? VIPS_ACCESS_SEQUENTIAL : VIPS_ACCESS_RANDOM),
                  probed.frames, options.frame);
  if (std::strcmp(loaderOf(header), "jpegload") == 0) {
    load->set("shrink", jpegShrinkFor(region, width, height));
  }
  const VImage loaded = VImage::new_from_file(path.c_str(), load);
  const VImage oriented = upright ? loaded : loaded.autorot();
  const VImage cropped = cropRegion(oriented, probed, region);
  return resizeRgba(toDisplayedSrgb(cropped, options.cmykProfile), width, height, options.kernel);
}

Status checkTargetSize(const std::filesystem::path& path, int width, int height) {
  if (width > 0 && height > 0) return Status();
  return Status::error(readContext(path) + ": target size " + std::to_string(width) + "x" +
                       std::to_string(height) + " is empty");
}

}  // namespace

Result<PictureSize> probePicture(const std::filesystem::path& path, const DecodeOptions& options) {
  if (Status started = ensureVipsStarted(); !started.ok()) return started;
  if (Status readable = checkReadable(path); !readable.ok()) return readable;
  try {
    clearVipsErrors();
    int frames = 1;
    Result<VImage> header = readHeader(path, options.frame, frames);
    if (!header.ok()) return header.status();
    PictureSize size;
    size.width = swapsAxes(*header) ? header->height() : header->width();
    size.height = swapsAxes(*header) ? header->width() : header->height();
    size.embeddedProfile = hasEffectiveProfile(*header);
    size.cmykWithoutProfile =
        header->interpretation() == VIPS_INTERPRETATION_CMYK && !size.embeddedProfile;
    size.frames = frames;
    return size;
  } catch (const VError& error) {
    return vipsFailure(readContext(path), error);
  }
}

Result<RgbaPicture> decodePicture(const std::filesystem::path& path, const DecodeOptions& options) {
  Result<PictureSize> size = probePicture(path, options);
  if (!size.ok()) return size.status();
  return decodeRegionResized(path, *size, PictureRegion{0, 0, size->width, size->height},
                             size->width, size->height, options);
}

Result<RgbaPicture> decodePictureResized(const std::filesystem::path& path, int width, int height,
                                         const DecodeOptions& options) {
  Result<PictureSize> size = probePicture(path, options);
  if (!size.ok()) return size.status();
  return decodeRegionResized(path, *size, PictureRegion{0, 0, size->width, size->height}, width,
                             height, options);
}

Result<RgbaPicture> decodeRegionResized(const std::filesystem::path& path,
                                        const PictureSize& probed, const PictureRegion& region,
                                        int width, int height, const DecodeOptions& options) {
  if (Status started = ensureVipsStarted(); !started.ok()) return started;
  if (Status readable = checkReadable(path); !readable.ok()) return readable;
  if (Status target = checkTargetSize(path, width, height); !target.ok()) return target;
  if (region.width <= 0 || region.height <= 0 || region.left < 0 || region.top < 0 ||
      region.left + region.width > probed.width || region.top + region.height > probed.height) {
    return Status::error(readContext(path) + ": the region to decode lies outside the picture");
  }
  try {
    // Success is what the operations answer; some loaders leave messages in libvips' error
    // buffer although they succeed (HEIF's "bad seek", say), so the buffer only explains
    // failures. Shrinking pipelines, though, turn a loader's failure part way (a truncated
    // file, say) into black pixels and a warning, which vipsPixelErrorCount() counts.
    DecodeOptions resolved = options;
    resolved.kernel = effectiveKernel(
        options.kernel, std::min(double(width) / region.width, double(height) / region.height));
    clearVipsErrors();
    const std::uint64_t pixelErrorsBefore = vipsPixelErrorCount();
    RgbaPicture picture = toPicture(loadRegion(path, probed, region, width, height, resolved));
    if (vipsPixelErrorCount() != pixelErrorsBefore) {
      clearVipsErrors();
      return Status::error(readContext(path) + ": " + kDamagedPictureReason);
    }
    clearVipsErrors();
    return picture;
  } catch (const VError& error) {
    return vipsFailure(readContext(path), error);
  }
}

}  // namespace vellum
