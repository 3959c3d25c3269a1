// Stand-in only: a map record's stored bytes, for the tools and tests that read and write worlds;
// the plugin never sees them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mc/level_storage.h"
#include "vellum/map_key.h"
#include "vellum/result.h"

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

// A map record decoded but for its colours, which are left where they are stored.
struct StoredMapView {
  StoredMap fields;  // fields.pixels is left empty
  // The colours' stored bytes, R, G, B, A per pixel in face order (fields.width *
  // fields.height * 4 of them), inside the bytes the record was decoded from.
  std::span<const std::uint8_t> colours;
};

// Reads stored bytes back: the map, or an error saying what is wrong with the bytes. Never reads
// outside bytes.
vellum::Result<StoredMap> decodeStoredMap(std::string_view bytes);

// Reads stored bytes back as decodeStoredMap() does, with the same errors, but leaves the colours
// in bytes: the view is valid for as long as bytes is.
vellum::Result<StoredMapView> decodeStoredMapView(std::string_view bytes);

// The storage key of map number mapId: "map_" and the number in decimal, the game's naming.
using vellum::storedMapKey;

// The record stored for map number mapId, read into *value and decoded there as
// decodeStoredMapView() does: its colours stay in *value and are valid while *value is unchanged.
// An error when none is stored ("no stored map N") or its value does not decode (named by its
// key).
vellum::Result<StoredMapView> readStoredMapView(const LevelStorage& storage, std::int64_t mapId,
                                                std::string* value);
