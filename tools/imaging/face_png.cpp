/*
 * Encodes faces as PNG through libvips, optionally enlarged by a whole factor. Packed faces are
 * first turned into pixel file bytes, so every entry point ends in the same encoder, which works
 * in memory. The writing functions hand the finished bytes to the atomic writer, so an encoding
 * failure never touches the target path.
 */
#include "face_png.h"

#include <string>

#include <vips/vips8>

#include "formats/atomic_file.h"
#include "vips_image.h"
#include "vips_runtime.h"

namespace vellum {
namespace {

// The PNG of the face whose pixel file is `bytes`, encoded from them as they are (see
// encodeFacePng()).
Result<std::vector<std::uint8_t>> encodePng(std::span<const std::uint8_t, kFaceBytes> bytes,
                                            int scale) {
  if (scale < 1 || scale > kMaxPngScale) {
    return Status::error("bad PNG scale " + std::to_string(scale) + ": expected 1 to " +
                         std::to_string(kMaxPngScale));
  }
  if (Status started = ensureVipsStarted(); !started.ok()) return started;
  try {
    // libvips takes its own copy, so the image does not depend on the lifetime of `bytes`.
    VipsImage* raw = vips_image_new_from_memory_copy(bytes.data(), bytes.size(), kFaceSide,
                                                     kFaceSide, 4, VIPS_FORMAT_UCHAR);
    if (raw == nullptr) throw vips::VError();
    // VImage takes over the reference to `raw` and releases it, also when a later step throws. The
    // copy() tags the four bands as sRGB plus alpha without changing pixel values.
    vips::VImage image = vips::VImage(raw).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // zoom() repeats pixels without blending: scale 2 gives 256 x 256, each face pixel a 2 x 2
    // block.
    if (scale > 1) image = image.zoom(scale, scale);
    void* buffer = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(".png", &buffer, &size,
                          vips::VImage::option()->set("strip", true)->set("compression", 6));
    std::vector<std::uint8_t> png(static_cast<std::uint8_t*>(buffer),
                                  static_cast<std::uint8_t*>(buffer) + size);
    // The buffer was allocated by GLib on libvips' side, so it must go back through g_free(), and
    // only after the vector has copied it.
    g_free(buffer);
    return png;
  } catch (const vips::VError& error) {
    return vipsFailure("cannot encode PNG", error);
  }
}

}  // namespace

Result<std::vector<std::uint8_t>> encodeFacePng(std::span<const std::uint32_t, kFacePixels> face,
                                                int scale) {
  // The temporary byte array lives until the end of this full expression, so the span stays valid
  // throughout the call.
  return encodePng(faceToBytes(face), scale);
}

Status writeFacePng(std::span<const std::uint32_t, kFacePixels> face,
                    const std::filesystem::path& path, int scale) {
  return writeFacePng(faceToBytes(face), path, scale);
}

Status writeFacePng(std::span<const std::uint8_t, kFaceBytes> bytes,
                    const std::filesystem::path& path, int scale) {
  Result<std::vector<std::uint8_t>> png = encodePng(bytes, scale);
  if (!png.ok())
    return Status::error("cannot write " + path.string() + ": " + png.status().message());
  return writeFileAtomically(path, *png);
}

}  // namespace vellum
