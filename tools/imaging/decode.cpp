#include "decode.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <vips/vips8>

#include "vips_image.h"
#include "vips_runtime.h"

namespace vellum {
namespace {

using vips::VError;
using vips::VImage;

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

// Orientations 5 to 8 turn the picture a quarter, swapping width and height.
bool swapsAxes(const VImage& image) {
  if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return false;
  const int orientation = image.get_int(VIPS_META_ORIENTATION);
  return orientation >= 5 && orientation <= 8;
}

bool isCmykWithoutProfile(const VImage& header) {
  return header.interpretation() == VIPS_INTERPRETATION_CMYK &&
         header.get_typeof(VIPS_META_ICC_NAME) == 0;
}

// CMYK pixels that come without a profile are taken through libvips' standard CMYK profile
// into sRGB by colour management; the plain colour-space conversion that thumbnail() does for
// them gives a washed-out picture. Shrinks on load like thumbnail() where the loader can.
VImage loadCmykScaled(const std::filesystem::path& path, const VImage& header, int width,
                      int height) {
  auto options = VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
  const char* loader =
      header.get_typeof("vips-loader") != 0 ? header.get_string("vips-loader") : "";
  if (std::strcmp(loader, "jpegload") == 0) {
    const bool swapped = swapsAxes(header);
    const int shownWidth = swapped ? header.height() : header.width();
    const int shownHeight = swapped ? header.width() : header.height();
    int shrink = 8;
    while (shrink > 1 && (shownWidth / shrink < width || shownHeight / shrink < height))
      shrink /= 2;
    options->set("shrink", shrink);
  }
  VImage image = VImage::new_from_file(path.c_str(), options).autorot();
  image = image.icc_transform(
      "srgb", VImage::option()->set("input_profile", "cmyk")->set("intent", VIPS_INTENT_RELATIVE));
  image = image.thumbnail_image(
      width, VImage::option()->set("height", height)->set("size", VIPS_SIZE_FORCE));
  return toSrgbRgba8(image);
}

// Loads the picture at `path` scaled to exactly `width` x `height` as shown upright.
VImage loadScaled(const std::filesystem::path& path, bool cmykWithoutProfile, int width,
                  int height) {
  if (cmykWithoutProfile) {
    const VImage header = VImage::new_from_file(
        path.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return loadCmykScaled(path, header, width, height);
  }
  VImage scaled = VImage::thumbnail(path.c_str(), width,
                                    VImage::option()
                                        ->set("height", height)
                                        ->set("size", VIPS_SIZE_FORCE)
                                        ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
  return toSrgbRgba8(scaled);
}

}  // namespace

Result<PictureSize> probePicture(const std::filesystem::path& path) {
  if (Status started = ensureVipsStarted(); !started.ok()) return started;
  if (Status readable = checkReadable(path); !readable.ok()) return readable;
  try {
    clearVipsErrors();
    VImage header = VImage::new_from_file(path.c_str(),
                                          VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    const bool cmyk = isCmykWithoutProfile(header);
    if (swapsAxes(header)) return PictureSize{header.height(), header.width(), cmyk};
    return PictureSize{header.width(), header.height(), cmyk};
  } catch (const VError& error) {
    return vipsFailure(readContext(path), error);
  }
}

Result<RgbaPicture> decodePicture(const std::filesystem::path& path) {
  Result<PictureSize> size = probePicture(path);
  if (!size.ok()) return size.status();
  return decodePictureResized(path, *size, size->width, size->height);
}

Result<RgbaPicture> decodePictureResized(const std::filesystem::path& path, int width, int height) {
  Result<PictureSize> size = probePicture(path);
  if (!size.ok()) return size.status();
  return decodePictureResized(path, *size, width, height);
}

Result<RgbaPicture> decodePictureResized(const std::filesystem::path& path,
                                         const PictureSize& probed, int width, int height) {
  if (Status started = ensureVipsStarted(); !started.ok()) return started;
  if (Status readable = checkReadable(path); !readable.ok()) return readable;
  if (width <= 0 || height <= 0) {
    return Status::error(readContext(path) + ": target size " + std::to_string(width) + "x" +
                         std::to_string(height) + " is empty");
  }
  try {
    // Success is what the operations answer; some loaders leave messages in libvips' error
    // buffer although they succeed (HEIF's "bad seek", say), so the buffer only explains
    // failures. Shrinking pipelines, though, turn a loader's failure part way (a truncated
    // file, say) into black pixels and a warning, which vipsPixelErrorCount() counts.
    clearVipsErrors();
    const std::uint64_t pixelErrorsBefore = vipsPixelErrorCount();
    RgbaPicture picture = toPicture(loadScaled(path, probed.cmykWithoutProfile, width, height));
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
