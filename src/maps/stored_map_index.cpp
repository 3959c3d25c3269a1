/*
 * Deletes and lists stored map records, whose keys are "map_" followed by the number in decimal.
 * Both operations fetch the running level afresh and work on its storage. Deleting formats a
 * number into a key, and listing parses numbers back out of the text the walk hands over.
 */
#include "stored_map_index.h"

#include <charconv>
#include <exception>
#include <string_view>

#include "host/game_operations.h"
#include "host/running_level.h"

namespace vellum {
namespace {
constexpr std::string_view kMapKeyPrefix = "map_";
}  // namespace

std::string mapStorageKey(std::int64_t mapId) {
  // A 64-bit number takes at most 20 characters, sign included, so to_chars always has room and
  // error needs no check.
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, mapId);
  std::string key(kMapKeyPrefix);
  key.append(digits, end);
  return key;
}

bool delMap(std::int64_t mapId) {
  const std::string key = mapStorageKey(mapId);
  optional_ref<Level> level = host::runningLevel();
  if (!level) return false;
  LevelStorage& storage = host::levelStorage(*level);
  if (!host::hasKey(storage, std::string_view(key), kMapCategory)) return false;
  host::deleteKey(storage, key, kMapCategory);
  return true;
}

std::vector<std::int64_t> getMapList() {
  std::vector<std::int64_t> mapIds;
  optional_ref<Level> level = host::runningLevel();
  if (!level) return mapIds;
  host::walkKeysWithPrefix(host::levelStorage(*level), kMapKeyPrefix, kMapCategory,
                           [&mapIds](std::string_view key, std::string_view /*value*/) {
                             try {
                               // std::stoll throws both for text with no number and for one beyond
                               // 64 bits; catching here lets the walk go on to the next key.
                               mapIds.push_back(std::stoll(std::string(key), nullptr, 10));
                             } catch (const std::exception&) {
                               // Not a map number: leave the key out.
                             }
                           });
  return mapIds;
}

}  // namespace vellum
