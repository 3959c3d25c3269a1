// The GNU (Itanium C++ ABI) mangling, as g++ and clang give it on Linux and MinGW. The one
// difference between the two: std::int64_t is long on Linux (l) and long long on Windows (x).
#include <cstdint>
#include <type_traits>

#include "symbol_names.h"

namespace vellum::binding {

constinit const SymbolNames kSymbolNames = {
    .levelNewUniqueId = "_ZN5Level14getNewUniqueIDEv",
    .levelMapDataManager = "_ZN5Level17getMapDataManagerEv",
    .levelLevelStorage = "_ZN5Level15getLevelStorageEv",
    .managerCreateMapSavedData = std::is_same_v<std::int64_t, long>
                                     ? "_ZN14MapDataManager18createMapSavedDataERKl"
                                     : "_ZN14MapDataManager18createMapSavedDataERKx",
    .storageHasKey =
        "_ZNK12LevelStorage6hasKeyESt17basic_string_viewIcSt11char_traitsIcEE15StorageCategory",
    .storageDeleteData =
        "_ZN12LevelStorage10deleteDataERKNSt7__cxx1112basic_stringIcSt11char_"
        "traitsIcESaIcEEE15StorageCategory",
    .storageForEachKeyWithPrefix =
        "_ZNK12LevelStorage20forEachKeyWithPrefixESt17basic_string_viewIcSt11char_traitsIcEE15St"
        "orageCategoryRKSt8functionIFvS3_S3_EE",
    .recordSave = "_ZN16MapItemSavedData4saveER12LevelStorage",
    .recordSetOrigin =
        "_ZN16MapItemSavedData9setOriginE4Vec3i11AutomaticIDI9DimensioniEbbRK8BlockPos",
    .vanillaOverworld = "_ZN17VanillaDimensions9OverworldEv",
    .packetConstructor =
        "_ZN28ClientboundMapItemDataPacketC1EN3gsl8not_nullIP16MapItemSavedDataEER5Level",
    .packetDestructor = "_ZN28ClientboundMapItemDataPacketD1Ev",
    .packetSendToClients = "_ZNK6Packet13sendToClientsEv",
};

}  // namespace vellum::binding
