// The MSVC C++ ABI's mangling, for a build of the plugin with MSVC against the real server. The
// names are clang's (--target=x86_64-pc-windows-msvc) for cmake/abi/game_symbol_declarations.cpp;
// the test symbol_names_match_clang holds this table to them. After a declaration changes, print
// the new names with cmake/abi/symbol-names msvc.
#include "symbol_names.h"

namespace vellum::binding {

constinit const SymbolNames kSymbolNames = {
    .levelNewUniqueId = "?getNewUniqueID@Level@@QEAA_JXZ",
    .levelMapDataManager = "?getMapDataManager@Level@@QEAAAEAVMapDataManager@@XZ",
    .levelLevelStorage = "?getLevelStorage@Level@@QEAAAEAVLevelStorage@@XZ",
    .managerCreateMapSavedData =
        "?createMapSavedData@MapDataManager@@QEAAAEAVMapItemSavedData@@AEB_J@Z",
    .storageHasKey =
        "?hasKey@LevelStorage@@QEBA_NV?$basic_string_view@DU?$char_traits@D@std@@@std@@W4"
        "StorageCategory@@@Z",
    .storageDeleteData =
        "?deleteData@LevelStorage@@QEAAXAEBV?$basic_string@DU?$char_traits@D@std@@V?$allo"
        "cator@D@2@@std@@W4StorageCategory@@@Z",
    .storageForEachKeyWithPrefix =
        "?forEachKeyWithPrefix@LevelStorage@@QEBAXV?$basic_string_view@DU?$char_traits@D@"
        "std@@@std@@W4StorageCategory@@AEBV?$function@$$A6AXV?$basic_string_view@DU?$char"
        "_traits@D@std@@@std@@0@Z@3@@Z",
    .recordSave = "?save@MapItemSavedData@@QEAAXAEAVLevelStorage@@@Z",
    .recordSetOrigin =
        "?setOrigin@MapItemSavedData@@QEAAXUVec3@@HV?$AutomaticID@VDimension@@H@@_N2AEBUB"
        "lockPos@@@Z",
    .vanillaOverworld = "?Overworld@VanillaDimensions@@SAAEBV?$AutomaticID@VDimension@@H@@XZ",
    .packetConstructor =
        "??0ClientboundMapItemDataPacket@@QEAA@V?$not_null@PEAVMapItemSavedData@@@gsl@@AE"
        "AVLevel@@@Z",
    .packetDestructor = "??1ClientboundMapItemDataPacket@@UEAA@XZ",
    .packetSendToClients = "?sendToClients@Packet@@QEBAXXZ",
};

}  // namespace vellum::binding
