// Reading picture files of any format libvips can load.
#pragma once

#include <filesystem>

#include "rgba_picture.h"
#include "status.h"

namespace vellum {

// The reason decodePicture() and its kin give for pixels that failed to decode. Another thread's
// failing decode at the same moment can also cause it (see decodePicture()), so a caller that
// decodes on several threads may try such a picture again alone.
inline constexpr const char* kDamagedPictureReason =
    "damaged picture (part of it cannot be decoded)";

// Size of a picture as shown upright, i.e. after its EXIF orientation is applied.
struct PictureSize {
  int width = 0;
  int height = 0;
  bool cmykWithoutProfile = false;  // CMYK pixels and no embedded profile to read them with
};

// Reads only the header of the picture at `path` (PNG, JPEG, GIF, WebP, TIFF, BMP, ... via the
// libvips loaders; for animations the first frame). Returns an error naming `path` when the file
// cannot be read or is not a picture.
Result<PictureSize> probePicture(const std::filesystem::path& path);

// Decodes the picture at `path` at its own size: turned upright by its EXIF orientation,
// converted to sRGB (embedded ICC profiles honoured; grey, palette, CMYK and 16-bit inputs
// included) and to 8-bit RGBA with straight alpha (opaque when the file has none). Animations
// give their first frame. Returns an error naming `path` when the file cannot be read, is not a
// picture, is damaged, or is not a regular file (a directory, FIFO or device). CMYK without an
// embedded profile is read through libvips' standard CMYK profile. Damage that libvips only
// warns about is detected through a process-wide count (vipsPixelErrorCount()), so such a
// failure in another thread's decode at the same moment also fails this one.
Result<RgbaPicture> decodePicture(const std::filesystem::path& path);

// Like decodePicture(), but resized to exactly `width` x `height` (aspect ratio not kept), using
// the loader's shrink-on-load where it has one, so a large JPEG is never decoded at full size.
// `width` and `height` must be positive.
Result<RgbaPicture> decodePictureResized(const std::filesystem::path& path, int width, int height);

// The same for a picture whose header probePicture() has just read, sparing a second read.
Result<RgbaPicture> decodePictureResized(const std::filesystem::path& path,
                                         const PictureSize& probed, int width, int height);

}  // namespace vellum
