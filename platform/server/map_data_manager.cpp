#include "mc/map_data_manager.h"

#include <iterator>
#include <new>

MapDataManager::MapDataManager(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

MapItemSavedData& MapDataManager::createMapSavedData(const std::int64_t& mapId) {
  std::lock_guard lock(mutex_);
  if (auto found = byId_.find(mapId); found != byId_.end()) {
    recentFirst_.splice(recentFirst_.begin(), recentFirst_, found->second);
    return *recentFirst_.front();
  }
  if (recentFirst_.size() >= capacity_) {
    // The record dropped makes room for the new one in its own memory: already in use, so
    // nothing is allocated, freed or faulted in, and the face is cleared once.
    byId_.erase(recentFirst_.back()->mapId());
    recentFirst_.splice(recentFirst_.begin(), recentFirst_, std::prev(recentFirst_.end()));
    MapItemSavedData* record = recentFirst_.front().get();
    record->~MapItemSavedData();
    new (record) MapItemSavedData(mapId);
  } else {
    recentFirst_.push_front(std::make_unique<MapItemSavedData>(mapId));
  }
  byId_[mapId] = recentFirst_.begin();
  return *recentFirst_.front();
}

MapItemSavedData* MapDataManager::findMapSavedData(std::int64_t mapId) {
  std::lock_guard lock(mutex_);
  auto found = byId_.find(mapId);
  return found == byId_.end() ? nullptr : found->second->get();
}
