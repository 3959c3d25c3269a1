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
// kept, each read from the front of its key's text after "map_" (leadingMapNumber, as std::stoll
// reads it: "map_042" lists as 42, "map_7x" as 7); a key whose text has no number there is left
// out. Empty when no level runs. Exceptions from the storage pass through.
std::vector<std::int64_t> getMapList();

}  // namespace vellum
