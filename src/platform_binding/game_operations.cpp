/*
 * Calls the game server through function objects that look up their symbols by decorated name
 * during static initialisation. The functions below forward to them, turning the object reference
 * into the pointer a member function takes first. A symbol that did not resolve leaves a null
 * address, and calling it throws std::logic_error.
 */
#include "game_operations.h"

#include "game_function.h"
#include "symbol_names.h"

namespace vellum::binding {
namespace {

using KeyCallback = std::function<void(std::string_view, std::string_view)>;

// Bound once, during static initialisation of the library.
const SymbolNames& names = kSymbolNames;
// The looked-up address is cast to the signature written here, and nothing checks that the two
// agree. A wrong parameter or return type still compiles and then misbehaves at the call, so
// change a signature only together with its decorated name in every symbol table.
const GameFunction<std::int64_t(Level*)> levelNewUniqueId(names.levelNewUniqueId);
const GameFunction<MapDataManager&(Level*)> levelMapDataManager(names.levelMapDataManager);
const GameFunction<LevelStorage&(Level*)> levelLevelStorage(names.levelLevelStorage);
const GameFunction<MapItemSavedData&(MapDataManager*, const std::int64_t&)> managerCreateRecord(
    names.managerCreateMapSavedData);
const GameFunction<bool(const LevelStorage*, std::string_view, StorageCategory)> storageHasKey(
    names.storageHasKey);
const GameFunction<void(LevelStorage*, const std::string&, StorageCategory)> storageDeleteData(
    names.storageDeleteData);
// The callback crosses into the server as a reference to std::function, so KeyCallback must be the
// very type named in the mangled symbol.
const GameFunction<void(const LevelStorage*, std::string_view, StorageCategory, const KeyCallback&)>
    storageForEachKeyWithPrefix(names.storageForEachKeyWithPrefix);
const GameFunction<void(MapItemSavedData*, LevelStorage&)> recordSave(names.recordSave);
const GameFunction<void(MapItemSavedData*, Vec3, int, DimensionId, bool, bool, const BlockPos&)>
    recordSetOrigin(names.recordSetOrigin);
// A static member has no object, so this signature takes no pointer.
const GameFunction<const DimensionId&()> vanillaOverworld(names.vanillaOverworld);

}  // namespace

std::int64_t newUniqueId(Level& level) { return levelNewUniqueId(&level); }

MapDataManager& mapDataManager(Level& level) { return levelMapDataManager(&level); }

LevelStorage& levelStorage(Level& level) { return levelLevelStorage(&level); }

MapItemSavedData& mapRecordFor(MapDataManager& manager, const std::int64_t& mapId) {
  return managerCreateRecord(&manager, mapId);
}

bool hasKey(const LevelStorage& storage, std::string_view key, StorageCategory category) {
  return storageHasKey(&storage, key, category);
}

void deleteKey(LevelStorage& storage, const std::string& key, StorageCategory category) {
  storageDeleteData(&storage, key, category);
}

// A lambda passed as callback becomes a temporary std::function that lives only until the caller's
// full expression ends, so it serves this walk and nothing later.
void walkKeysWithPrefix(const LevelStorage& storage, std::string_view prefix,
                        StorageCategory category, const KeyCallback& callback) {
  storageForEachKeyWithPrefix(&storage, prefix, category, callback);
}

void saveMapRecord(MapItemSavedData& record, LevelStorage& storage) {
  recordSave(&record, storage);
}

void setMapOrigin(MapItemSavedData& record, Vec3 origin, int scaleStep, DimensionId dimension,
                  bool isLegacyLevel, bool isCentered, const BlockPos& center) {
  recordSetOrigin(&record, origin, scaleStep, dimension, isLegacyLevel, isCentered, center);
}

const DimensionId& overworld() { return vanillaOverworld(); }

}  // namespace vellum::binding
