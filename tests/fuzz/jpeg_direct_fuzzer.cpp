// The direct JPEG path with inputs of any content: opening (its header and metadata read), the
// memory it says a decode takes, the damage check, and a decode to a small size, none reading
// outside the file or failing otherwise than by an error; a decode that succeeds gives the size
// asked for.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "imaging/jpeg_direct_decode.h"

namespace {

// Pictures larger than this are not decoded: the converter would spend seconds on them, and
// nothing in the code depends on the size beyond the scale it picks.
constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("jpeg", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  (void)vellum::checkJpegIntact(path);
  std::optional<vellum::DirectJpeg> jpeg = vellum::openDirectJpeg(path);
  if (jpeg) {
    const int width = jpeg->width();
    const int height = jpeg->height();
    if (width <= 0 || height <= 0 || jpeg->orientation < 1 || jpeg->orientation > 8) std::abort();
    const vellum::PictureRegion whole{0, 0, width, height};
    (void)vellum::directJpegMemoryBytes(*jpeg, whole, 1, 1);
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMostPixels) {
      const int targetWidth = std::min(width, 16);
      const int targetHeight = std::min(height, 16);
      vellum::Result<vellum::RgbaPicture> picture =
          vellum::decodeDirectJpeg(*jpeg, targetWidth, targetHeight);
      if (picture.ok() && (picture->width != targetWidth || picture->height != targetHeight ||
                           picture->rgba.size() != picture->offset(0, targetHeight))) {
        std::abort();
      }
    }
  }
  close(fd);
  return 0;
}
