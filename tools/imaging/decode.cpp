#include "decode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <vips/vips8>

#include "colour_management.h"
#include "jpeg_direct_decode.h"
#include "loader_memory.h"
#include "picture_orientation.h"
#include "png_colour.h"
#include "vellum/face_size.h"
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

const char* loaderOf(const VImage& header) {
  return header.get_typeof("vips-loader") != 0 ? header.get_string("vips-loader") : "";
}

// The EXIF orientation the picture is shown with, as browsers show it: a WebP's is ignored.
int orientationOf(const VImage& image) {
  if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
  if (std::strcmp(loaderOf(image), "webpload") == 0) return 1;
  const int orientation = image.get_int(VIPS_META_ORIENTATION);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Orientations 5 to 8 turn the picture a quarter, swapping width and height.
bool swapsAxes(const VImage& image) { return orientationOf(image) >= 5; }

int framesOf(const VImage& header) {
  if (header.get_typeof(VIPS_META_N_PAGES) == 0) return 1;
  return std::max(1, header.get_int(VIPS_META_N_PAGES));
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

// `image` (small: already resized) as shown under EXIF orientation `orientation`.
VImage turnUpright(const VImage& image, int orientation) {
  if (orientation == 1) return image;
  // Made whole first: the turn reads it out of order, which a sequential loader refuses.
  VImage turned = image.copy_memory();
  turned.set(VIPS_META_ORIENTATION, orientation);
  return turned.autorot();
}

int freeBlob(void* data, void*) {
  g_free(data);
  return 0;
}

// `image`, a PNG loaded from `path`, with the profile its gAMA and cHRM chunks make (see
// pngGammaProfile()) embedded, so that its colours go through it as an embedded one's do.
VImage withPngGamma(VImage image, const std::filesystem::path& path) {
  if (std::strcmp(loaderOf(image), "pngload") != 0 || image.get_typeof(VIPS_META_ICC_NAME) != 0) {
    return image;
  }
  std::optional<std::vector<std::uint8_t>> profile = pngGammaProfile(path);
  if (!profile) return image;
  void* data = g_malloc(profile->size());
  std::memcpy(data, profile->data(), profile->size());
  VImage tagged = image.copy();
  tagged.set(VIPS_META_ICC_NAME, freeBlob, data, profile->size());
  return tagged;
}

// Loads `region` of the picture at `path` as `width` x `height` 8-bit sRGB RGBA, scaled with
// options.kernel, which is not `automatic`. The rows are read in order and resized as stored,
// shrunk on load where the loader can; only the result is turned upright.
VImage loadRegion(const std::filesystem::path& path, const PictureSize& probed,
                  const PictureRegion& region, int width, int height,
                  const DecodeOptions& options) {
  const VImage header = VImage::new_from_file(
      path.c_str(), frameOption(VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL),
                                probed.frames, options.frame));
  const int orientation = orientationOf(header);
  const bool swaps = orientation >= 5;
  const PictureRegion stored = storedRegion(region, orientation, probed.width, probed.height);
  const int storedTargetWidth = swaps ? height : width;
  const int storedTargetHeight = swaps ? width : height;
  auto load = frameOption(
      VImage::option()
          ->set("fail_on", options.acceptDamaged ? VIPS_FAIL_ON_TRUNCATED : VIPS_FAIL_ON_WARNING)
          ->set("access", VIPS_ACCESS_SEQUENTIAL),
      probed.frames, options.frame);
  const int shrink =
      loadShrinkFor(probed.memory.shrink, stored, storedTargetWidth, storedTargetHeight);
  if (std::strcmp(loaderOf(header), "jpegload") == 0) {
    load->set("shrink", shrink);
  } else if (std::strcmp(loaderOf(header), "webpload") == 0 && shrink > 1) {
    load->set("scale", 1.0 / shrink);
  }
  VImage loaded = withPngGamma(VImage::new_from_file(path.c_str(), load), path);
  const PictureRegion cut =
      regionAtSize(stored, header.width(), header.height(), loaded.width(), loaded.height());
  if (cut.left != 0 || cut.top != 0 || cut.width != loaded.width() ||
      cut.height != loaded.height()) {
    loaded = loaded.extract_area(cut.left, cut.top, cut.width, cut.height);
  }
  const VImage resized = resizeRgba(toDisplayedSrgb(loaded, options.cmykProfile), storedTargetWidth,
                                    storedTargetHeight, options.kernel);
  return turnUpright(resized, orientation);
}

// The reason libvips gives for the damage it found (its error buffer, one line), or nothing.
std::string damageDetail() {
  std::string detail = vips_error_buffer();
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
  for (std::size_t at = detail.find('\n'); at != std::string::npos; at = detail.find('\n', at)) {
    detail.replace(at, 1, "; ");
  }
  return detail.empty() ? std::string() : ": " + detail;
}

// A file that libvips cannot read as a picture but is as long as a pixel file most likely is
// one: no loader of libvips takes it (libvips's own test, which its error only words).
Status notAPicture(const std::filesystem::path& path, const VError& error) {
  std::error_code failed;
  const std::uintmax_t size = std::filesystem::file_size(path, failed);
  if (!failed && size == kFaceBytes && vips_foreign_find_load(path.c_str()) == nullptr) {
    clearVipsErrors();
    return Status::error(readContext(path) +
                         ": it is not a picture but, at 65,536 bytes, most likely a pixel file "
                         "already (vellum-convert --preview " +
                         path.string() + " OUT.png shows it)");
  }
  return vipsFailure(readContext(path), error);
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
    size.memory = loaderMemoryOf(*header, path, options.frame);
    size.memory.swapsAxes = swapsAxes(*header);
    return size;
  } catch (const VError& error) {
    return notAPicture(path, error);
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
  // libvips reads past damage that libjpeg only warns about at the end of a scan.
  if (!options.acceptDamaged && probed.memory.shrink == LoadShrink::kJpegBlocks) {
    if (Status intact = checkJpegIntact(path); !intact.ok()) return intact;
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
      const std::string detail = damageDetail();
      clearVipsErrors();
      return Status::error(readContext(path) + ": " + kDamagedPictureReason + detail);
    }
    clearVipsErrors();
    return picture;
  } catch (const VError& error) {
    // The header read; what fails after it is the picture's data.
    return vipsFailure(readContext(path) + ": " + kDamagedPictureReason, error);
  }
}

}  // namespace vellum
