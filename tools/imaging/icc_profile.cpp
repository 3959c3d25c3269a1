/*
 * Opens ICC profiles with LittleCMS and judges them by how they behave, not by their names.
 * actsAsSrgb() sends sample colours through a transform, while checkCmykProfile() tests a file for
 * readability, colour space and a usable intent, stopping at the first failure. Both rely on
 * IccProfile to close the handles they open.
 */
#include "icc_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace vellum {
namespace {

// LittleCMS reports damaged profiles through a process-wide handler, which would print them.
void ignoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

void IccProfileCloser::operator()(void* profile) const { cmsCloseProfile(profile); }

IccProfile openIccProfile(const void* data, std::size_t size) {
  // A function-local static runs its initialiser once, even with concurrent callers, so the
  // handler is in place before the first profile is opened here.
  static const bool quiet = [] {
    cmsSetLogErrorHandler(ignoreLcmsError);
    return true;
  }();
  (void)quiet;
  return IccProfile(cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)));
}

bool actsAsSrgb(const IccProfile& profile) {
  if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return false;
  const IccProfile srgb(cmsCreate_sRGBProfile());
  cmsHTRANSFORM transform = cmsCreateTransform(profile.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  if (transform == nullptr) return false;
  std::vector<std::uint8_t> samples;
  // Steps of 64 give 0, 64, 128, 192 and 256, the last clamped to 255: five levels per channel,
  // 125 colours in all. The counters are int because 256 does not fit in 8 bits.
  for (int r = 0; r <= 256; r += 64) {
    for (int g = 0; g <= 256; g += 64) {
      for (int b = 0; b <= 256; b += 64) {
        for (int value : {r, g, b})
          samples.push_back(static_cast<std::uint8_t>(std::min(value, 255)));
      }
    }
  }
  std::vector<std::uint8_t> converted(samples.size());
  cmsDoTransform(transform, samples.data(), converted.data(),
                 static_cast<cmsUInt32Number>(samples.size() / 3));
  cmsDeleteTransform(transform);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // One level of difference is allowed for rounding; a single channel off by 2 rejects the
    // profile.
    if (std::abs(int(samples[i]) - int(converted[i])) > 1) return false;
  }
  return true;
}

int inputIntentOf(const IccProfile& profile) {
  if (profile &&
      !cmsIsIntentSupported(profile.get(), INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT) &&
      cmsIsIntentSupported(profile.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)) {
    return INTENT_PERCEPTUAL;
  }
  return INTENT_RELATIVE_COLORIMETRIC;
}

Status checkCmykProfile(const std::string& profile) {
  // The built-in name is matched before the file system is consulted, so a file called exactly
  // that is not opened.
  if (profile.empty() || profile == kPressCmykProfile) return Status();
  const std::string context = "cannot use CMYK profile " + profile;
  std::ifstream in(profile, std::ios::binary);
  if (!in) return Status::error(context + ": cannot open it");
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  const IccProfile opened = openIccProfile(bytes.data(), bytes.size());
  if (!opened) return Status::error(context + ": not an ICC profile");
  if (cmsGetColorSpace(opened.get()) != cmsSigCmykData) {
    return Status::error(context + ": it is not a profile for CMYK pixels");
  }
  // inputIntentOf() also answers relative colorimetric when the profile supports neither intent,
  // so its answer still has to be checked here.
  if (!cmsIsIntentSupported(opened.get(), inputIntentOf(opened), LCMS_USED_AS_INPUT)) {
    return Status::error(context + ": it cannot turn CMYK into colours");
  }
  return Status();
}

}  // namespace vellum
