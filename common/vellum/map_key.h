// How the game names a map in its level's storage, which the plugin and the stand-in server
// share: the key of a map number, and the two ways a key's number is read back.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

// The number that text (what follows "map_" in a key) is exactly: an optional '-' and decimal
// digits, nothing before or after, within 64 bits (std::from_chars's reading of the whole text;
// leading zeros are read). Nothing for any other text. Every key storedMapKey writes reads back
// as its number.
inline std::optional<std::int64_t> exactMapNumber(std::string_view text) {
  std::int64_t mapId = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, mapId);
  if (error != std::errc() || stop != end) return std::nullopt;
  return mapId;
}

// The number that text (what follows "map_" in a key) begins with, read as std::stoll reads it:
// leading white space skipped, an optional '+' or '-', then decimal digits up to the first other
// character (a NUL included), which ends the number; "042" is 42 and "7x" is 7. Nothing when no
// digit comes where the number should start, or when the number does not fit in 64 bits.
inline std::optional<std::int64_t> leadingMapNumber(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  std::size_t start = text.find_first_not_of(kWhiteSpace);
  if (start == std::string_view::npos) return std::nullopt;
  // std::from_chars takes a '-' but no '+'; after a '+' a digit must follow.
  if (text[start] == '+') {
    ++start;
    if (start == text.size() || text[start] < '0' || text[start] > '9') return std::nullopt;
  }
  std::int64_t mapId = 0;
  auto [stop, error] = std::from_chars(text.data() + start, text.data() + text.size(), mapId);
  if (error != std::errc()) return std::nullopt;
  return mapId;
}

}  // namespace vellum
