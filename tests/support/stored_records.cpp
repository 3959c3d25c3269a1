/*
 * Builds an encoded record of a locked map by copying a patterned face, four bytes to each pixel,
 * into a StoredMap.
 */
#include "stored_records.h"

#include <cstring>

#include "mc/stored_map.h"
#include "temporary_folder.h"

namespace vellum::testing {

std::string mapRecord(std::int64_t mapId, unsigned variant) {
  StoredMap map;
  map.mapId = mapId;
  map.locked = true;
  const std::string face = patternedPixelFile(variant);
  map.pixels.resize(face.size() / 4);
  std::memcpy(map.pixels.data(), face.data(), face.size());
  return encodeStoredMap(map);
}

}  // namespace vellum::testing
