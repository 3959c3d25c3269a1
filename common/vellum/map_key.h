// How the game names a map in its level's storage, which the plugin and the stand-in server
// share.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellum {

// What every map's storage key begins with.
inline constexpr std::string_view kMapKeyPrefix = "map_";

// The storage key of map number mapId: "map_" followed by the number in plain decimal.
inline std::string storedMapKey(std::int64_t mapId) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, mapId);
  std::string key(kMapKeyPrefix);
  key.append(digits, end);
  return key;
}

}  // namespace vellum
