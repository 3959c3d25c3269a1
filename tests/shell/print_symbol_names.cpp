// Prints the decorated-name table this program is linked with
// (src/platform_binding/symbol_names_<abi>.cpp), one name a line in the order of SymbolNames, for
// the comparison with clang's mangling.
#include <cstdio>
#include <initializer_list>

#include "platform_binding/symbol_names.h"

int main() {
  const vellum::binding::SymbolNames& names = vellum::binding::kSymbolNames;
  for (const char* name :
       {names.levelNewUniqueId, names.levelMapDataManager, names.levelLevelStorage,
        names.managerCreateMapSavedData, names.storageHasKey, names.storageDeleteData,
        names.storageForEachKeyWithPrefix, names.recordSave, names.recordSetOrigin,
        names.vanillaOverworld, names.packetConstructor, names.packetDestructor,
        names.packetSendToClients}) {
    std::puts(name);
  }
}
