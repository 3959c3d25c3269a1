#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellum {

// Deletes the stored record of map number mapId from the running level's storage. True when
// the storage held it and its delete was issued; false when it held none or no level runs.
// Exceptions from the storage pass through.
bool delMap(std::int64_t mapId);

// The numbers of every stored map record, in the order the storage walks its keys, duplicates
// kept. A key whose text after "map_" does not read as a 64-bit decimal number (as std::stoll
// reads it) is left out. Empty when no level runs. Exceptions from the storage pass through.
std::vector<std::int64_t> getMapList();

}  // namespace vellum
