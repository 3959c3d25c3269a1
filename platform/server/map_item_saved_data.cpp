/*
 * Holds where a map lies and writes the map as one record under the key of its id; setOrigin only
 * changes fields here, so nothing reaches storage until save runs.
 */
#include "mc/map_item_saved_data.h"

#include "mc/level_storage.h"
#include "mc/stored_map.h"

MapItemSavedData::MapItemSavedData(std::int64_t mapId) : mapId_(mapId) {}

void MapItemSavedData::setOrigin(Vec3 origin, int scaleStep, DimensionId dimension,
                                 bool isLegacyLevel, bool isCentered, const BlockPos& center) {
  origin_ = origin;
  scaleStep_ = scaleStep;
  dimension_ = dimension;
  isLegacyLevel_ = isLegacyLevel;
  isCentered_ = isCentered;
  center_ = center;
}

void MapItemSavedData::save(LevelStorage& storage) {
  StoredMap stored;
  stored.mapId = mapId_;
  stored.dimension = static_cast<std::int8_t>(dimension_.raw());
  stored.fullyExplored = false;
  stored.locked = locked;
  stored.scale = scale;
  stored.xCenter = center_.x;
  stored.zCenter = center_.z;
  storage.put(storedMapKey(mapId_), encodeStoredMap(stored, pixels), kMapCategory);
  // Cleared last, so the map stays marked unsaved should encoding or put throw.
  dirtyForSave = false;
}
