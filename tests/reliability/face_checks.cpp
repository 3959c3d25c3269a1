/*
 * Reads a stored map's pixels, builds the pixels a picture file should give, and describes where
 * two faces part, so that a test can compare the outcome with an empty string.
 */
#include "face_checks.h"

#include <algorithm>
#include <cstring>

#include "mc/stored_map.h"
#include "vellum/face_size.h"

namespace vellum::testing {

std::optional<std::string> storedFace(const LevelStorage& storage, std::int64_t mapId) {
  std::string value;
  vellum::Result<StoredMapView> map = readStoredMapView(storage, mapId, &value);
  if (!map.ok()) return std::nullopt;
  const StoredMap& fields = map->fields;
  if (fields.width != kFaceSide || fields.height != kFaceSide || fields.mapId != mapId) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(map->colours.data()), map->colours.size());
}

std::string expectedFace(const std::string& fileBytes, bool keepAlpha) {
  std::string face(kFaceBytes, '\0');
  std::memcpy(face.data(), fileBytes.data(), std::min(fileBytes.size(), kFaceBytes));
  if (!keepAlpha) {
    // Alpha is the fourth byte of each pixel, so bytes 3, 7, 11 and on are set, past the end of a
    // short file too.
    for (std::size_t i = 3; i < kFaceBytes; i += 4) face[i] = static_cast<char>(0xFF);
  }
  return face;
}

std::string faceDifference(const std::optional<std::string>& actual, const std::string& expected) {
  if (!actual) return "no stored map (or a record that does not decode)";
  if (actual->size() != expected.size()) {
    return std::to_string(actual->size()) + " bytes, not " + std::to_string(expected.size());
  }
  // std::mismatch gets no end for expected here, so the size check above must come first. Byte
  // 1030 lies in pixel 257, printed as (1, 2).
  auto [mismatch, ignored] = std::mismatch(actual->begin(), actual->end(), expected.begin());
  if (mismatch == actual->end()) return "";
  const auto byte = static_cast<std::size_t>(mismatch - actual->begin());
  const std::size_t pixel = byte / 4;
  return "first difference at byte " + std::to_string(byte) + " (pixel " +
         std::to_string(pixel % 128) + ", " + std::to_string(pixel / 128) + ")";
}

}  // namespace vellum::testing
