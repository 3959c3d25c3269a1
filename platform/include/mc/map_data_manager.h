// Mirrors the game: createMapSavedData() keeps the game's signature exactly (the plugin binds it by
// decorated name); the constructor, the bounded cache and findMapSavedData() are the stand-in's
// own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "mc/map_item_saved_data.h"

// The level's map records in memory. It holds a bounded number of the most recently used
// records; older ones are dropped (they live on in storage once saved).
class MapDataManager {
 public:
  explicit MapDataManager(std::size_t capacity = 256);
  MapDataManager(const MapDataManager&) = delete;
  MapDataManager& operator=(const MapDataManager&) = delete;

  // The record held for mapId, or a fresh one made for it. The reference stays valid until
  // more than capacity other records have been asked for.
  MapItemSavedData& createMapSavedData(const std::int64_t& mapId);

  // The record held for mapId, or null. For tests: only a build with the tests exports it.
  MapItemSavedData* findMapSavedData(std::int64_t mapId);

 private:
  using Entry = std::unique_ptr<MapItemSavedData>;

  std::size_t capacity_;
  std::mutex mutex_;
  std::list<Entry> recentFirst_;
  std::unordered_map<std::int64_t, std::list<Entry>::iterator> byId_;
};
