#include "png_colour.h"

#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

namespace vellum {
namespace {

// Chunks past this many bytes from the start are not looked for: gAMA and cHRM come before the
// pixels, after at most a profile and text.
constexpr std::uint64_t kMostChunkBytes = std::uint64_t{16} << 20;

// libpng's own test for a gamma that needs no correction on a display of gamma 2.2, which
// Chromium applies to a gAMA without cHRM.
constexpr double kInsignificantGamma = 0.05;

std::uint32_t bigEndian32(const unsigned char* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         std::uint32_t{at[3]};
}

struct ColourChunks {
  int colourType = -1;
  bool srgbOrProfile = false;
  std::optional<double> gamma;                // gAMA / 100000
  std::optional<std::array<double, 8>> chrm;  // white x, y; red x, y; green x, y; blue x, y
};

std::optional<ColourChunks> readColourChunks(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char signature[8];
  if (!in.read(reinterpret_cast<char*>(signature), 8) ||
      std::memcmp(signature, "\x89PNG\r\n\x1A\n", 8) != 0) {
    return std::nullopt;
  }
  ColourChunks chunks;
  std::uint64_t at = 8;
  while (at < kMostChunkBytes) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) return std::nullopt;
    const std::uint32_t length = bigEndian32(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (type == "IDAT" || type == "IEND") break;
    std::string data;
    if (type == "IHDR" || type == "gAMA" || type == "cHRM") {
      if (length > 64) return std::nullopt;
      data.resize(length);
      if (!in.read(data.data(), length)) return std::nullopt;
      in.seekg(4, std::ios::cur);  // the CRC
    } else {
      in.seekg(static_cast<std::streamoff>(length) + 4, std::ios::cur);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (type == "IHDR" && length == 13) chunks.colourType = bytes[9];
    if (type == "sRGB" || type == "iCCP") chunks.srgbOrProfile = true;
    if (type == "gAMA" && length == 4 && bigEndian32(bytes) > 0) {
      chunks.gamma = bigEndian32(bytes) / 100000.0;
    }
    if (type == "cHRM" && length == 32) {
      std::array<double, 8> values{};
      for (std::size_t i = 0; i < 8; ++i) values[i] = bigEndian32(bytes + 4 * i) / 100000.0;
      chunks.chrm = values;
    }
    at += 12 + static_cast<std::uint64_t>(length);
  }
  return chunks;
}

std::optional<std::vector<std::uint8_t>> saved(cmsHPROFILE profile) {
  if (profile == nullptr) return std::nullopt;
  cmsUInt32Number size = 0;
  std::optional<std::vector<std::uint8_t>> bytes;
  if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.emplace(size);
    if (!cmsSaveProfileToMem(profile, bytes->data(), &size)) bytes.reset();
  }
  cmsCloseProfile(profile);
  return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> pngGammaProfile(const std::filesystem::path& path) {
  const std::optional<ColourChunks> chunks = readColourChunks(path);
  if (!chunks || chunks->srgbOrProfile || !chunks->gamma || chunks->colourType < 0) {
    return std::nullopt;
  }
  if (!chunks->chrm && std::abs(*chunks->gamma * 2.2 - 1.0) < kInsignificantGamma) {
    return std::nullopt;
  }
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0 / *chunks->gamma);
  if (curve == nullptr) return std::nullopt;
  const bool grey = chunks->colourType == 0 || chunks->colourType == 4;
  cmsHPROFILE profile = nullptr;
  if (grey) {
    profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  } else {
    // sRGB's primaries and white unless cHRM gives them.
    std::array<double, 8> c = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    if (chunks->chrm) c = *chunks->chrm;
    const cmsCIExyY white{c[0], c[1], 1.0};
    const cmsCIExyYTRIPLE primaries{{c[2], c[3], 1.0}, {c[4], c[5], 1.0}, {c[6], c[7], 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    profile = cmsCreateRGBProfile(&white, &primaries, curves);
  }
  cmsFreeToneCurve(curve);
  return saved(profile);
}

}  // namespace vellum
