/*
 * Publishes the picture in a pixel file as a map on the running level, under a new id or one the
 * caller supplies. Both entry points open the file first, so a file that cannot be opened leaves
 * the level untouched, and both then hand over to publishMap.
 */
#include "map_workers.h"

#include "map_placement.h"
#include "pixel_file.h"
#include "pixel_writer.h"
#include "platform_binding/game_operations.h"
#include "platform_binding/map_data_packet.h"
#include "platform_binding/running_level.h"
#include "record_attributes.h"

namespace vellum {
namespace {

// Fills, locks, places, saves and broadcasts the record for mapId on level.
void publishMap(Level& level, const std::int64_t& mapId, PixelFile& file, bool keepAlpha) {
  MapItemSavedData& record = binding::mapRecordFor(binding::mapDataManager(level), mapId);
  setAttributeByte(record, kScaleAttribute);
  fillFromStream(record, file.stream(), keepAlpha);
  lockMap(record);
  binding::setMapOrigin(record, kOrigin, /*scaleStep=*/0, binding::overworld(),
                        /*isLegacyLevel=*/false,
                        /*isCentered=*/false, kOriginBlock);
  // Saving and sending come after every change to the record, so that storage and clients get the
  // finished map.
  binding::saveMapRecord(record, binding::levelStorage(level));
  binding::MapDataPacket packet(record, level);
  packet.sendToClients();
}

}  // namespace

std::int64_t createMapFromFile(const std::string& path, bool keepAlpha) {
  PixelFile file(path);
  if (!file.isOpen()) return kFileNotOpened;
  Level& level = binding::runningLevel().value();
  const std::int64_t mapId = binding::newUniqueId(level);
  publishMap(level, mapId, file, keepAlpha);
  return mapId;
}

std::int64_t replaceMapFromFile(const std::string& path, std::int32_t id, bool keepAlpha) {
  PixelFile file(path);
  if (!file.isOpen()) return kFileNotOpened;
  optional_ref<Level> level = binding::runningLevel();
  if (!level.has_value()) return kNoLevelRunning;
  // Widening keeps the sign, so -5 stays -5.
  const std::int64_t mapId = id;
  publishMap(level.value(), mapId, file, keepAlpha);
  return mapId;
}

}  // namespace vellum
