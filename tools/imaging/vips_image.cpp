#include "vips_image.h"

#include <cstring>

#include "vips_runtime.h"

namespace vellum {

Status vipsFailure(const std::string& context, const vips::VError& error) {
  std::string reason = error.what();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  // Several messages come one a line; a Status is one line.
  for (std::size_t at = reason.find('\n'); at != std::string::npos; at = reason.find('\n', at)) {
    reason.replace(at, 1, "; ");
  }
  // libvips keeps one message buffer for all threads, which another thread may have cleared;
  // and some loaders say why they failed only in a warning.
  if (reason.empty()) {
    const std::string warnings = vipsWarnings();
    reason = warnings.empty() ? "libvips failed without saying why" : "libvips: " + warnings;
  }
  clearVipsErrors();
  return Status::error(context + ": " + reason);
}

vips::VImage toSrgbRgba8(const vips::VImage& image) {
  vips::VImage result = toSrgb8(image);
  if (result.bands() == 3) result = result.bandjoin_const({255});
  return result;
}

vips::VImage toSrgb8(const vips::VImage& image) {
  // Loaders sometimes label pixels loosely (grey stored as sRGB, 16-bit as sRGB); colourspace()
  // takes the label at its word, so replace it with one that fits the bands and format.
  vips::VImage result = image.copy(vips::VImage::option()->set(
      "interpretation", vips_image_guess_interpretation(image.get_image())));
  if (result.interpretation() != VIPS_INTERPRETATION_sRGB || result.format() != VIPS_FORMAT_UCHAR) {
    // Converts 16-bit, grey, CMYK and the like, alpha band included, to 8-bit sRGB.
    result = result.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (result.format() != VIPS_FORMAT_UCHAR) result = result.cast(VIPS_FORMAT_UCHAR);
  if (result.bands() > 4) result = result.extract_band(0, vips::VImage::option()->set("n", 4));
  return result;
}

namespace {

VipsKernel vipsKernel(ResamplingKernel kernel) {
  switch (kernel) {
    case ResamplingKernel::kNearest:
      return VIPS_KERNEL_NEAREST;
    case ResamplingKernel::kLinear:
      return VIPS_KERNEL_LINEAR;
    case ResamplingKernel::kCubic:
      return VIPS_KERNEL_CUBIC;
    case ResamplingKernel::kAutomatic:
    case ResamplingKernel::kLanczos3:
      break;
  }
  return VIPS_KERNEL_LANCZOS3;
}

}  // namespace

vips::VImage resizeRgba(const vips::VImage& rgba, int width, int height, ResamplingKernel kernel) {
  if (rgba.width() == width && rgba.height() == height) return toSrgbRgba8(rgba);
  const double scaleX = double(width) / rgba.width();
  const double scaleY = double(height) / rgba.height();
  auto options = vips::VImage::option()->set("vscale", scaleY)->set("kernel", vipsKernel(kernel));
  vips::VImage resized;
  if (kernel == ResamplingKernel::kNearest || rgba.bands() != 4) {
    resized = rgba.resize(scaleX, options);
  } else {
    resized = rgba.premultiply()
                  .resize(scaleX, options)
                  .unpremultiply()
                  .round(VIPS_OPERATION_ROUND_RINT)
                  .cast(VIPS_FORMAT_UCHAR);
  }
  // libvips rounds the output size itself; make it exact, repeating the edge where it fell short.
  if (resized.width() != width || resized.height() != height) {
    resized =
        resized.embed(0, 0, width, height, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  }
  return toSrgbRgba8(
      resized.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
}

RgbaPicture toPicture(const vips::VImage& image) {
  RgbaPicture picture;
  picture.width = image.width();
  picture.height = image.height();
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  picture.rgba.resize(size);
  std::memcpy(picture.rgba.data(), data, size);
  g_free(data);
  return picture;
}

vips::VImage fromPicture(const RgbaPicture& picture) {
  VipsImage* image =
      vips_image_new_from_memory_copy(picture.rgba.data(), picture.rgba.size(), picture.width,
                                      picture.height, 4, VIPS_FORMAT_UCHAR);
  if (image == nullptr) throw vips::VError();
  vips::VImage result(image);
  return result.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace vellum
