#include "stored_faces.h"

#include <algorithm>

#include "mc/stored_map.h"

namespace vellum::hostapp {

Result<Face> readStoredFace(const LevelStorage& storage, std::int64_t mapId) {
  const std::string key = storedMapKey(mapId);
  std::optional<std::string> bytes = storage.get(key, kMapCategory);
  if (!bytes) return Status::error("no stored map " + std::to_string(mapId));
  Result<StoredMap> decoded = decodeStoredMap(*bytes);
  if (!decoded.ok()) return Status::error(key + ": " + decoded.status().message());
  const StoredMap& stored = *decoded;
  if (stored.width != kFaceSide || stored.height != kFaceSide) {
    return Status::error(key + ": a " + std::to_string(stored.width) + " x " +
                         std::to_string(stored.height) + " map, not 128 x 128");
  }
  Face face;
  std::copy(stored.pixels.begin(), stored.pixels.end(), face.begin());
  return face;
}

}  // namespace vellum::hostapp
