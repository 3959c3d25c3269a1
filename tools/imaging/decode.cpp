#include "decode.h"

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

Status checkReadable(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return Status::error(readContext(path) + ": no such file");
  }
  return Status();
}

// Orientations 5 to 8 turn the picture a quarter, swapping width and height.
bool swapsAxes(const VImage& image) {
  if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return false;
  const int orientation = image.get_int(VIPS_META_ORIENTATION);
  return orientation >= 5 && orientation <= 8;
}

// Loads the picture at `path` scaled to exactly `width` x `height` as shown upright.
VImage loadScaled(const std::filesystem::path& path, int width, int height) {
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
    VImage header = VImage::new_from_file(path.c_str(),
                                          VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    if (swapsAxes(header)) return PictureSize{header.height(), header.width()};
    return PictureSize{header.width(), header.height()};
  } catch (const VError& error) {
    return vipsFailure(readContext(path), error);
  }
}

Result<RgbaPicture> decodePicture(const std::filesystem::path& path) {
  Result<PictureSize> size = probePicture(path);
  if (!size.ok()) return size.status();
  return decodePictureResized(path, size->width, size->height);
}

Result<RgbaPicture> decodePictureResized(const std::filesystem::path& path, int width, int height) {
  if (Status started = ensureVipsStarted(); !started.ok()) return started;
  if (Status readable = checkReadable(path); !readable.ok()) return readable;
  if (width <= 0 || height <= 0) {
    return Status::error(readContext(path) + ": target size " + std::to_string(width) + "x" +
                         std::to_string(height) + " is empty");
  }
  try {
    // Shrinking pipelines turn a loader's failure part way (a truncated file, say) into a
    // warning and black pixels; the loader's message stays in libvips' error buffer, though.
    vips_error_clear();
    RgbaPicture picture = toPicture(loadScaled(path, width, height));
    if (vips_error_buffer()[0] != '\0') throw VError();
    return picture;
  } catch (const VError& error) {
    return vipsFailure(readContext(path), error);
  }
}

}  // namespace vellum
