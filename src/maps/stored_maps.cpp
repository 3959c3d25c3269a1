/*
 * Deletes and lists stored map records through the running level's storage, which both functions
 * look up on each call and do not keep. The key format is shared: storedMapKey builds a key for
 * deletion, and leadingMapNumber reads the number back during the walk.
 */
#include "stored_maps.h"

#include <string_view>

#include "platform_binding/game_operations.h"
#include "platform_binding/running_level.h"
#include "vellum/map_key.h"

namespace vellum {

bool delMap(std::int64_t mapId) {
  const std::string key = storedMapKey(mapId);
  optional_ref<Level> level = binding::runningLevel();
  if (!level) return false;
  LevelStorage& storage = binding::levelStorage(*level);
  // deleteKey returns nothing, so this check beforehand is what supplies the result.
  if (!binding::hasKey(storage, std::string_view(key), kMapCategory)) return false;
  binding::deleteKey(storage, key, kMapCategory);
  return true;
}

std::vector<std::int64_t> getMapList() {
  std::vector<std::int64_t> mapIds;
  optional_ref<Level> level = binding::runningLevel();
  if (!level) return mapIds;
  binding::walkKeysWithPrefix(binding::levelStorage(*level), kMapKeyPrefix, kMapCategory,
                              [&mapIds](std::string_view text, std::string_view /*value*/) {
                                // A text with no number at its front is left out.
                                if (auto mapId = leadingMapNumber(text)) mapIds.push_back(*mapId);
                              });
  return mapIds;
}

}  // namespace vellum
