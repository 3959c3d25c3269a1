// The JPEG segment scan, the EXIF orientation reader and the sRGB profile check with inputs of
// any length and content: none reads outside its input, an orientation is 1 to 8 when known, and
// every EXIF block and profile found lies within the input or was joined from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "imaging/exif_orientation.h"
#include "imaging/jpeg_segments.h"
#include "imaging/srgb_profile.h"

namespace {

void checkOrientation(std::span<const std::uint8_t> block) {
  const std::optional<int> orientation = vellum::readExifOrientation(block);
  if (orientation && (*orientation < 1 || *orientation > 8)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  // The input as a whole TIFF block and as a profile, then as a JPEG header.
  checkOrientation(input);
  (void)vellum::isSrgbProfile(input);
  const std::optional<vellum::JpegSegments> segments = vellum::readJpegSegments(input);
  if (!segments) return 0;
  for (std::span<const std::uint8_t> block : segments->exifBlocks) {
    if (block.data() < data || block.data() + block.size() > data + size) std::abort();
    checkOrientation(block);
  }
  if (segments->iccProfile.size() > size) std::abort();
  (void)vellum::isSrgbProfile(segments->iccProfile);
  return 0;
}
