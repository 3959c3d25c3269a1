#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A map record as stored in the level's storage (a little-endian NBT compound).
struct StoredMap {
  std::int64_t mapId = 0;
  std::int64_t parentMapId = -1;
  std::int8_t dimension = 0;
  bool fullyExplored = false;
  bool locked = false;
  std::int8_t scale = 0;
  std::int16_t width = 128;
  std::int16_t height = 128;
  std::int32_t xCenter = 0;
  std::int32_t zCenter = 0;
  bool unlimitedTracking = false;
  std::vector<std::uint32_t> pixels;  // width * height pixels, face order
};

// The stored bytes of map. pixels must hold width * height entries.
std::string encodeStoredMap(const StoredMap& map);

// The stored bytes of fields with pixels as its face (fields.pixels is not read), encoded
// straight from pixels. pixels must hold fields.width * fields.height entries.
std::string encodeStoredMap(const StoredMap& fields, std::span<const std::uint32_t> pixels);

// Reads stored bytes back. On success returns true and fills *map; otherwise returns false and
// sets *error to what is wrong with the bytes. Never reads outside bytes.
bool decodeStoredMap(std::string_view bytes, StoredMap* map, std::string* error);

// The storage key of map number mapId: "map_" and the number in decimal.
std::string storedMapKey(std::int64_t mapId);
