#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform_types.h"

// The game-server operations the plugin uses, each bound by decorated name at load time.
// They behave as the server's own; exceptions from the server pass through unchanged.
namespace vellum::binding {

// A fresh unique id from level, never handed out before.
std::int64_t newUniqueId(Level& level);

// The level's map data manager and its storage; never null.
MapDataManager& mapDataManager(Level& level);
LevelStorage& levelStorage(Level& level);

// The map record the manager holds for mapId, made fresh when it holds none.
MapItemSavedData& mapRecordFor(MapDataManager& manager, const std::int64_t& mapId);

// Storage key operations (see LevelStorage).
bool hasKey(const LevelStorage& storage, std::string_view key, StorageCategory category);
void deleteKey(LevelStorage& storage, const std::string& key, StorageCategory category);
void walkKeysWithPrefix(
    const LevelStorage& storage, std::string_view prefix, StorageCategory category,
    const std::function<void(std::string_view key, std::string_view value)>& callback);

// Stores record in storage under its map key.
void saveMapRecord(MapItemSavedData& record, LevelStorage& storage);

// Places record in the world (see MapItemSavedData::setOrigin).
void setMapOrigin(MapItemSavedData& record, Vec3 origin, int scaleStep, DimensionId dimension,
                  bool isLegacyLevel, bool isCentered, const BlockPos& center);

// The overworld's dimension id.
const DimensionId& overworld();

}  // namespace vellum::binding
