// Reading picture files of any format libvips can load.
#pragma once

#include <filesystem>
#include <string>

#include "damaged_picture.h"
#include "decode_memory.h"
#include "icc_profile.h"
#include "picture_region.h"
#include "resampling_kernel.h"
#include "rgba_picture.h"
#include "vellum/result.h"

namespace vellum {

struct DecodeOptions {
  // How CMYK pixels that come without an embedded profile are read. Empty: by the plain formula
  // R = (1 - C)(1 - K), G = (1 - M)(1 - K), B = (1 - Y)(1 - K), as web browsers show them.
  // kPressCmykProfile: through libvips' built-in press profile. Anything else: the path of an
  // ICC profile file for CMYK (see checkCmykProfile() in icc_profile.h), for print files whose
  // profile was stripped. Pictures with an embedded profile are always read through their own.
  std::string cmykProfile;
  // Which frame of an animation, or page of a multi-page file, counting from 0.
  int frame = 0;
  // How the picture is scaled to the size asked for; `automatic` is resolved against the
  // scale (see effectiveKernel()).
  ResamplingKernel kernel = ResamplingKernel::kAutomatic;
  // Damage a decoder can read past (a scan cut short, corrupt data, a file that ends early)
  // fails the picture with the decoder's words unless this is set; then the part that decoded
  // is kept and the rest is filled in, as the decoder fills it (grey, black or transparent).
  bool acceptDamaged = false;
};

// Size of a picture as shown upright, i.e. after its EXIF orientation is applied.
struct PictureSize {
  int width = 0;
  int height = 0;
  bool cmykWithoutProfile = false;  // CMYK pixels and no embedded profile to read them with
  // An ICC profile that fits the pixels and changes their colours is embedded (an sRGB profile
  // does not count: the pixels are sRGB as they are).
  bool embeddedProfile = false;
  int frames = 1;  // Frames of an animation or pages of a document; 1 if neither
  // What decoding the frame costs in memory (see decodeMemoryBytes() of decode_memory.h).
  DecoderMemory memory;
};

// Whether the colours of a picture with header `probed` go through a colour profile (its own,
// or for CMYK the one DecodeOptions::cmykProfile names) or a formula, rather than being taken
// as sRGB as they are.
inline bool needsColourManagement(const PictureSize& probed) {
  return probed.embeddedProfile || probed.cmykWithoutProfile;
}

// Reads only the header of the picture at `path` (PNG, JPEG, GIF, WebP, TIFF, BMP, ... via the
// libvips loaders) for the frame options.frame. Returns an error naming `path` when the file
// cannot be read, is not a picture (a file of a pixel file's size is named as one), or has no
// such frame.
Result<PictureSize> probePicture(const std::filesystem::path& path,
                                 const DecodeOptions& options = {});

// Decodes the picture at `path` at its own size: turned upright by its EXIF orientation (but a
// WebP's, which browsers ignore),
// converted to sRGB and to 8-bit RGBA with straight alpha (opaque when the file has none).
// Colours are those a colour-managed web browser shows: an embedded ICC profile that fits the
// pixels (RGB, grey or CMYK) is applied by LittleCMS, relative colorimetric; without one, RGB and
// grey are taken as sRGB and CMYK is read as options.cmykProfile says. An embedded profile that is
// damaged or does not fit the pixels is ignored, as browsers do. Animations and multi-page files
// give the frame options.frame. Returns an error naming `path` when the file cannot be read, is not
// a picture, is damaged (unless options.acceptDamaged; the message then has kDamagedPictureReason
// and the decoder's words), or is not a regular file (a directory, FIFO or device). Damage that
// libvips only warns about is detected through a process-wide count (vipsPixelErrorCount()),
// so such a failure in another thread's decode at the same moment also fails this one.
Result<RgbaPicture> decodePicture(const std::filesystem::path& path,
                                  const DecodeOptions& options = {});

// Like decodePicture(), but resized to exactly `width` x `height` (aspect ratio not kept), using
// the loader's shrink-on-load where it has one, so a large JPEG is never decoded at full size.
// `width` and `height` must be positive.
Result<RgbaPicture> decodePictureResized(const std::filesystem::path& path, int width, int height,
                                         const DecodeOptions& options = {});

// Decodes only `region` of the picture whose header probePicture() has just read (with the
// same options) and resizes it to exactly `width` x `height`. The rows are streamed from the
// loader (shrunk on load where the format allows) and turned upright only once resized, so the
// memory it takes is what decodeMemoryBytes() of probed.memory says. An `automatic`
// options.kernel is resolved against the smaller of the two axes' scales. `region` must lie
// inside the picture and, like the target size, be non-empty.
Result<RgbaPicture> decodeRegionResized(const std::filesystem::path& path,
                                        const PictureSize& probed, const PictureRegion& region,
                                        int width, int height, const DecodeOptions& options = {});

}  // namespace vellum
