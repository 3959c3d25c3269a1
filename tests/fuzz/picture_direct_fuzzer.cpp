// The direct PNG and WebP paths with inputs of any content: opening (the chunks before the
// pixels read), the memory they say a decode takes, and decodes shrinking with Lanczos-3 and
// enlarging with nearest neighbour, none reading outside the file or failing otherwise than by
// an error or by declining; a decode that succeeds gives the size asked for.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "imaging/png_direct_decode.h"
#include "imaging/webp_direct_decode.h"

namespace {

// Pictures larger than this are not decoded: the converter would spend seconds on them, and
// nothing in the code depends on the size beyond the scale it picks.
constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 22;

struct Size {
  int width;
  int height;
};

// A decode to `size` that succeeds must give it.
void checkDecode(const vellum::DirectDecode& decoded, Size size) {
  if (decoded && decoded->ok() &&
      ((*decoded)->width != size.width || (*decoded)->height != size.height ||
       (*decoded)->rgba.size() != (*decoded)->offset(0, size.height))) {
    std::abort();
  }
}

template <typename Direct, typename Decode, typename Memory>
void exercise(const Direct& direct, Decode decode, Memory memory) {
  const int width = direct.width;
  const int height = direct.height;
  if (width <= 0 || height <= 0) std::abort();
  const vellum::PictureRegion whole{0, 0, width, height};
  const Size shrunk{std::min(width, 16), std::min(height, 16)};
  const Size enlarged{width * 2, height * 2};
  (void)memory(direct, whole, shrunk.width, shrunk.height, vellum::ResamplingKernel::kLanczos3);
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMostPixels) return;
  checkDecode(
      decode(direct, whole, shrunk.width, shrunk.height, vellum::ResamplingKernel::kLanczos3),
      shrunk);
  if (width <= 64 && height <= 64) {
    checkDecode(
        decode(direct, whole, enlarged.width, enlarged.height, vellum::ResamplingKernel::kNearest),
        enlarged);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("picture", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (std::optional<vellum::DirectPng> png = vellum::openDirectPng(path)) {
    if (png->channels != 1 && png->channels != 3 && png->channels != 4) std::abort();
    exercise(*png, vellum::decodeDirectPng, vellum::directPngMemoryBytes);
  }
  if (std::optional<vellum::DirectWebp> webp = vellum::openDirectWebp(path)) {
    exercise(*webp, vellum::decodeDirectWebp, vellum::directWebpMemoryBytes);
  }
  close(fd);
  return 0;
}
