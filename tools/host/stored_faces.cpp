/*
 * Copies a stored map's colours, unconverted, into a face, after checking that the record is as
 * large as a face.
 */
#include "stored_faces.h"

#include <algorithm>

#include "mc/stored_map.h"

namespace vellum::hostapp {

Result<FaceBytes> readStoredFace(const LevelStorage& storage, std::int64_t mapId) {
  std::string value;
  Result<StoredMapView> stored = readStoredMapView(storage, mapId, &value);
  if (!stored.ok()) return stored.status();
  const StoredMap& fields = stored->fields;
  if (fields.width != kFaceSide || fields.height != kFaceSide) {
    return Status::error(storedMapKey(mapId) + ": a " + std::to_string(fields.width) + " x " +
                         std::to_string(fields.height) + " map, not 128 x 128");
  }
  // A 128 x 128 record holds exactly a pixel file's bytes of colours.
  FaceBytes face;
  // std::copy does not check the room in face, so the check of width and height has to stay ahead
  // of it.
  std::copy(stored->colours.begin(), stored->colours.end(), face.begin());
  return face;
}

}  // namespace vellum::hostapp
