#include "colour_management.h"

#include <lcms2.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "icc_profile.h"
#include "vips_image.h"

namespace vellum {
namespace {

using vips::VImage;

// Bands after the colour bands (alpha) as 8-bit values.
VImage extraBandsAs8Bit(const VImage& image, int colourBands) {
  VImage extra =
      image.extract_band(colourBands, VImage::option()->set("n", image.bands() - colourBands));
  if (image.format() == VIPS_FORMAT_USHORT) {
    extra = extra.linear(255.0 / 65535.0, 0.0).round(VIPS_OPERATION_ROUND_RINT);
  }
  return extra.cast(VIPS_FORMAT_UCHAR);
}

// Relative colorimetric, libvips' default, is also what headless Chromium comes closest to on
// CMYK (perceptual differs by up to 25 levels on saturated colours); on matrix RGB and grey
// profiles the intents agree. Only the colour bands go through the profile: libvips would pass
// a 16-bit alpha on unscaled beside 8-bit colours.
VipsIntent vipsIntent(int lcmsIntent) {
  return lcmsIntent == INTENT_PERCEPTUAL ? VIPS_INTENT_PERCEPTUAL : VIPS_INTENT_RELATIVE;
}

// The intent for the profile embedded in `image` (see inputIntentOf()).
VipsIntent embeddedIntent(const VImage& image) {
  std::size_t size = 0;
  const void* data = image.get_blob(VIPS_META_ICC_NAME, &size);
  return vipsIntent(inputIntentOf(openIccProfile(data, size)));
}

// The intent for the profile file at `path`.
VipsIntent fileIntent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  return vipsIntent(inputIntentOf(openIccProfile(bytes.data(), bytes.size())));
}

VImage throughEmbeddedProfile(const VImage& image) {
  const int colourBands = image.interpretation() == VIPS_INTERPRETATION_CMYK && image.bands() >= 4
                              ? 4
                              : (image.bands() >= 3 ? 3 : 1);
  VImage colour = image;
  if (image.bands() > colourBands) {
    colour = image.extract_band(0, VImage::option()->set("n", colourBands));
  }
  VImage srgb = colour.icc_transform("srgb", VImage::option()
                                                 ->set("embedded", true)
                                                 ->set("intent", embeddedIntent(image))
                                                 ->set("depth", 8));
  if (image.bands() > colourBands) srgb = srgb.bandjoin(extraBandsAs8Bit(image, colourBands));
  return srgb.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

VImage throughCmykProfile(const VImage& image, const std::string& profile) {
  // libvips takes "cmyk", "srgb" and the like as its built-in profiles rather than as files; a
  // user's file of such a name is named with its folder.
  const std::string input =
      profile == kPressCmykProfile ? "cmyk" : std::filesystem::absolute(profile).string();
  const VipsIntent intent = profile == kPressCmykProfile ? VIPS_INTENT_RELATIVE : fileIntent(input);
  return image.icc_transform(
      "srgb", VImage::option()->set("input_profile", input.c_str())->set("intent", intent));
}

// R = (1 - C)(1 - K) and so on, in the pixels' own depth, rounded to 8 bits; bands after the
// fourth (alpha) are kept, scaled to 8 bits.
VImage byPlainFormula(const VImage& image) {
  const double full = image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
  const VImage ink = image.extract_band(0, VImage::option()->set("n", 3));
  const VImage black = image.extract_band(3);
  const VImage paper = ink.linear(-1.0, full) * black.linear(-1.0, full);
  VImage rgb = paper.linear(255.0 / (full * full), 0.0)
                   .round(VIPS_OPERATION_ROUND_RINT)
                   .cast(VIPS_FORMAT_UCHAR);
  if (image.bands() > 4) rgb = rgb.bandjoin(extraBandsAs8Bit(image, 4));
  return rgb.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

bool isCmyk(const VImage& image) {
  return image.interpretation() == VIPS_INTERPRETATION_CMYK && image.bands() >= 4;
}

}  // namespace

bool hasEffectiveProfile(const VImage& image) {
  if (image.get_typeof(VIPS_META_ICC_NAME) == 0) return false;
  std::size_t size = 0;
  const void* data = image.get_blob(VIPS_META_ICC_NAME, &size);
  if (data == nullptr || size == 0) return false;
  const IccProfile profile = openIccProfile(data, size);
  if (!profile) return false;
  // libvips' own check lets a grey profile pass on RGB pixels.
  const cmsColorSpaceSignature expected = isCmyk(image)        ? cmsSigCmykData
                                          : image.bands() >= 3 ? cmsSigRgbData
                                                               : cmsSigGrayData;
  return cmsGetColorSpace(profile.get()) == expected &&
         vips_icc_is_compatible_profile(image.get_image(), data, size) != 0 && !actsAsSrgb(profile);
}

VImage toDisplayedSrgb(const VImage& image, const std::string& cmykProfile) {
  VImage srgb;
  if (hasEffectiveProfile(image)) {
    srgb = throughEmbeddedProfile(image);
  } else if (isCmyk(image)) {
    srgb = cmykProfile.empty() ? byPlainFormula(image) : throughCmykProfile(image, cmykProfile);
  } else {
    srgb = image;
  }
  return toSrgb8(srgb);
}

}  // namespace vellum
