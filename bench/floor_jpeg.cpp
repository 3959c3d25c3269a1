// The floor of converting a JPEG to a face with libjpeg-turbo alone: the file read whole, decoded
// at the smallest DCT scale that still covers the fitted size, averaged by area to fit 128 x 128,
// and the face written. argv: PICTURE FACE. Exit 1 when any step fails.
#include <turbojpeg.h>

#include <vector>

#include "area_fit.h"

int main(int argc, char** argv) {
  using namespace vellum::bench;
  if (argc != 3) return 2;
  const std::vector<std::uint8_t> bytes = readWholeFile(argv[1]);
  tjhandle handle = tjInitDecompress();
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  if (handle == nullptr || tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height,
                                               &subsampling, &colourspace) != 0) {
    return 1;
  }
  const AreaFit target(width, height, 3);
  int factors = 0;
  const tjscalingfactor* scales = tjGetScalingFactors(&factors);
  tjscalingfactor best{1, 1};
  for (int i = 0; i < factors; ++i) {
    const tjscalingfactor scale = scales[i];
    if (TJSCALED(width, scale) >= target.fittedWidth() &&
        TJSCALED(height, scale) >= target.fittedHeight() &&
        TJSCALED(width, scale) < TJSCALED(width, best)) {
      best = scale;
    }
  }
  const int decodedWidth = TJSCALED(width, best);
  const int decodedHeight = TJSCALED(height, best);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(decodedWidth) * decodedHeight * 3);
  if (tjDecompress2(handle, bytes.data(), bytes.size(), pixels.data(), decodedWidth, 0,
                    decodedHeight, TJPF_RGB, 0) != 0) {
    return 1;
  }
  tjDestroy(handle);
  AreaFit fit(decodedWidth, decodedHeight, 3);
  for (int y = 0; y < decodedHeight; ++y) {
    fit.addRow(pixels.data() + static_cast<std::size_t>(y) * decodedWidth * 3);
  }
  return fit.writeFace(argv[2]) ? 0 : 1;
}
