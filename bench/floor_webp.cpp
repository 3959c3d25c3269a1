// The floor of converting a WebP to a face with libwebp alone: the file read whole, decoded by
// libwebp straight to the size that fits 128 x 128 (its scaled decode averages by area), and the
// face written. argv: PICTURE FACE. Exit 1 when any step fails.
#include <webp/decode.h>

#include <vector>

#include "area_fit.h"

int main(int argc, char** argv) {
  using namespace vellum::bench;
  if (argc != 3) return 2;
  const std::vector<std::uint8_t> bytes = readWholeFile(argv[1]);
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0 ||
      WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK) {
    return 1;
  }
  const AreaFit target(config.input.width, config.input.height, 4);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(target.fittedWidth()) *
                                 target.fittedHeight() * 4);
  config.options.use_scaling = 1;
  config.options.scaled_width = target.fittedWidth();
  config.options.scaled_height = target.fittedHeight();
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = rgba.data();
  config.output.u.RGBA.stride = target.fittedWidth() * 4;
  config.output.u.RGBA.size = rgba.size();
  if (WebPDecode(bytes.data(), bytes.size(), &config) != VP8_STATUS_OK) return 1;
  return writeFittedFace(rgba.data(), target.fittedWidth(), target.fittedHeight(), argv[2]) ? 0 : 1;
}
