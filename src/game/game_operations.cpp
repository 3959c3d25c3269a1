/*
 * Forwards the game operations to server functions through GameFunction objects that hold the
 * resolved addresses. Those objects look their symbols up while the library's globals are
 * initialised, so when a wrapper runs its address is either set or null, and a null one makes the
 * call throw std::logic_error. The wrappers keep no state: they turn the object reference into the
 * pointer that a bound member function takes first and hand the other arguments on.
 */
#include "game_operations.h"

#include "game_function.h"

namespace vellum::game {
namespace {

using KeyCallback = std::function<void(std::string_view, std::string_view)>;

// Bound once, during static initialisation of the library.
const GameFunction<std::int64_t(Level*)> levelNewUniqueId("_ZN5Level14getNewUniqueIDEv");
// Each signature here is written by hand and nothing compares it with the decorated name, so the
// two must change together; a wrong signature would still resolve and then call with the wrong
// argument layout.
const GameFunction<MapDataManager&(Level*)> levelMapDataManager("_ZN5Level17getMapDataManagerEv");
const GameFunction<LevelStorage&(Level*)> levelLevelStorage("_ZN5Level15getLevelStorageEv");
const GameFunction<MapItemSavedData&(MapDataManager*, const std::int64_t&)> managerCreateRecord(
    "_ZN14MapDataManager18createMapSavedDataERKl");
const GameFunction<bool(const LevelStorage*, std::string_view, StorageCategory)> storageHasKey(
    "_ZNK12LevelStorage6hasKeyESt17basic_string_viewIcSt11char_traitsIcEE15StorageCategory");
const GameFunction<void(LevelStorage*, const std::string&, StorageCategory)> storageDeleteData(
    "_ZN12LevelStorage10deleteDataERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE15Stora"
    "geCategory");
// The decorated name spells out a const reference to std::function<void(string_view,
// string_view)>, so KeyCallback has to stay exactly that type.
const GameFunction<void(const LevelStorage*, std::string_view, StorageCategory, const KeyCallback&)>
    storageForEachKeyWithPrefix(
        "_ZNK12LevelStorage20forEachKeyWithPrefixESt17basic_string_viewIcSt11char_traitsIcEE15St"
        "orageCategoryRKSt8functionIFvS3_S3_EE");
const GameFunction<void(MapItemSavedData*, LevelStorage&)> recordSave(
    "_ZN16MapItemSavedData4saveER12LevelStorage");
const GameFunction<void(MapItemSavedData*, Vec3, int, DimensionId, bool, bool, const BlockPos&)>
    recordSetOrigin(
        "_ZN16MapItemSavedData9setOriginE4Vec3i11AutomaticIDI9DimensioniEbbRK8BlockPos");
// Called without an instance, so the signature has no object pointer in front.
const GameFunction<const DimensionId&()> vanillaOverworld("_ZN17VanillaDimensions9OverworldEv");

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

}  // namespace vellum::game
