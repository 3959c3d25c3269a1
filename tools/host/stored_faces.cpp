#include "stored_faces.h"

#include <algorithm>

#include "mc/stored_map.h"

namespace vellum::hostapp {

std::optional<Face> readStoredFace(const LevelStorage& storage, std::int64_t mapId,
                                   std::string* error) {
  const std::string key = storedMapKey(mapId);
  std::optional<std::string> bytes = storage.get(key, kMapCategory);
  if (!bytes) {
    *error = "no stored map " + std::to_string(mapId);
    return std::nullopt;
  }
  StoredMap stored;
  if (!decodeStoredMap(*bytes, &stored, error)) {
    *error = key + ": " + *error;
    return std::nullopt;
  }
  if (stored.width != kFaceSide || stored.height != kFaceSide) {
    *error = key + ": a " + std::to_string(stored.width) + " x " + std::to_string(stored.height) +
             " map, not 128 x 128";
    return std::nullopt;
  }
  Face face;
  std::copy(stored.pixels.begin(), stored.pixels.end(), face.begin());
  return face;
}

}  // namespace vellum::hostapp
