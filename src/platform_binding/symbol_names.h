// The decorated names of the game-server symbols the plugin binds, one table per C++ ABI: the
// GNU (Itanium) mangling in symbol_names_gnu.cpp, for Linux and MinGW builds, and the MSVC one in
// symbol_names_msvc.cpp, for the real server; the build compiles the one of its compiler.
#pragma once

namespace vellum::binding {

struct SymbolNames {
  const char* levelNewUniqueId;             // Level::getNewUniqueID()
  const char* levelMapDataManager;          // Level::getMapDataManager()
  const char* levelLevelStorage;            // Level::getLevelStorage()
  const char* managerCreateMapSavedData;    // MapDataManager::createMapSavedData(const int64&)
  const char* storageHasKey;                // LevelStorage::hasKey(string_view, category) const
  const char* storageDeleteData;            // LevelStorage::deleteData(const string&, category)
  const char* storageForEachKeyWithPrefix;  // LevelStorage::forEachKeyWithPrefix(...) const
  const char* recordSave;                   // MapItemSavedData::save(LevelStorage&)
  const char* recordSetOrigin;              // MapItemSavedData::setOrigin(...)
  const char* vanillaOverworld;             // VanillaDimensions::Overworld()
  const char* packetConstructor;            // ClientboundMapItemDataPacket(not_null<...>, Level&)
  const char* packetDestructor;             // ~ClientboundMapItemDataPacket()
  const char* packetSendToClients;          // Packet::sendToClients() const
};

// The names in the ABI this library is built for. Constant-initialised, so usable by the
// game functions bound during static initialisation.
extern const SymbolNames kSymbolNames;

}  // namespace vellum::binding
