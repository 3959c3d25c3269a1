#include "icc_profile.h"

#include <lcms2.h>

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
  static const bool quiet = [] {
    cmsSetLogErrorHandler(ignoreLcmsError);
    return true;
  }();
  (void)quiet;
  return IccProfile(cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)));
}

Status checkCmykProfile(const std::string& profile) {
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
  if (!cmsIsIntentSupported(opened.get(), INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT)) {
    return Status::error(context + ": it cannot turn CMYK into colours");
  }
  return Status();
}

}  // namespace vellum
