// getMapList over keys of any bytes stored in a real level's storage: it lists, in the storage's
// key order, exactly the map keys whose text after "map_" reads as a 64-bit decimal number the
// way std::stoll reads it, and nothing from other keys; the category a key was stored with
// changes nothing, as keys are plain.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "maps/stored_maps.h"
#include "mc/game_server.h"
#include "running_server.h"

namespace {

// std::stoll(text, nullptr, 10), written out: the text ends at its first NUL; leading white
// space; an optional sign; at least one digit; digits up to the first other character; nothing
// when the value does not fit in 64 bits.
std::optional<std::int64_t> readLikeStoll(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t i = 0;
  while (i < text.size() &&
         std::string_view(" \t\n\v\f\r").find(text[i]) != std::string_view::npos) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    auto digit = static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

using World = vellum::testing::RunningServer;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fresh world now and then: deleted keys pile up as tombstones that every walk must skip.
  static World* world = nullptr;
  static unsigned runs = 0;
  if (runs++ % 512 == 0) {
    delete world;
    world = new World();
  }
  LevelStorage& storage = world->storage();

  // Each key: a byte whose low five bits give the length of the text that follows and whose
  // next two bits say what it is: 0 or 1 map_<text> stored with the maps' category, 2 map<text>
  // with the maps' category, 3 map_<text> stored with another category.
  std::vector<std::pair<std::string, StorageCategory>> stored;
  for (std::size_t i = 0; i < size;) {
    std::uint8_t header = data[i++];
    std::size_t length = std::min<std::size_t>(header & 0x1F, size - i);
    std::string text(reinterpret_cast<const char*>(data + i), length);
    i += length;
    switch ((header >> 5) & 3) {
      case 0:
      case 1:
        stored.emplace_back("map_" + text, kMapCategory);
        break;
      case 2:
        stored.emplace_back("map" + text, kMapCategory);
        break;
      default:
        stored.emplace_back("map_" + text, StorageCategory{7});
        break;
    }
  }
  for (const auto& [key, category] : stored) storage.put(key, "v", category);

  // The texts after "map_" of the map keys, in the storage's order (bytewise, as std::string's).
  std::set<std::string> mapTexts;
  for (const auto& [key, unused] : stored) {
    if (key.starts_with("map_")) mapTexts.insert(key.substr(4));
  }
  std::vector<std::int64_t> expected;
  for (const auto& text : mapTexts) {
    if (std::optional<std::int64_t> number = readLikeStoll(text)) expected.push_back(*number);
  }
  if (vellum::getMapList() != expected) std::abort();

  for (const auto& [key, category] : stored) storage.deleteData(key, category);
  return 0;
}
