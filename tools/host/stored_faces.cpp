#include "stored_faces.h"

#include <algorithm>

#include "mc/stored_map.h"

namespace vellum::hostapp {

Result<Face> readStoredFace(const LevelStorage& storage, std::int64_t mapId) {
  Result<StoredMap> decoded = readStoredMap(storage, mapId);
  if (!decoded.ok()) return decoded.status();
  const StoredMap& stored = *decoded;
  if (stored.width != kFaceSide || stored.height != kFaceSide) {
    return Status::error(storedMapKey(mapId) + ": a " + std::to_string(stored.width) + " x " +
                         std::to_string(stored.height) + " map, not 128 x 128");
  }
  Face face;
  std::copy(stored.pixels.begin(), stored.pixels.end(), face.begin());
  return face;
}

}  // namespace vellum::hostapp
