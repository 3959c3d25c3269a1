#include "mc/level.h"

#include <algorithm>
#include <charconv>

#include "level_dat.h"
#include "mc/stored_map.h"

namespace {

// The start count a world without a stored count begins with: below the count of every stored
// map number made the game's way (a negative number outside the 32-bit range).
std::int64_t startCountBelowStoredMaps(const LevelStorage& storage) {
  std::int64_t next = Level::kFirstStartCount;
  storage.forEachKeyWithPrefix("map_", kMapCategory, [&](std::string_view key, std::string_view) {
    std::int64_t mapId = 0;
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), mapId);
    if (error != std::errc() || end != key.data() + key.size() || mapId >= INT32_MIN) return;
    auto count = static_cast<std::int64_t>(static_cast<std::uint64_t>(mapId) >> 32);
    next = std::min(next, count - 1);
  });
  return next;
}

}  // namespace

Level::Level(std::unique_ptr<LevelStorage> storage, ConnectedClients& clients,
             std::uint32_t lowHalfLimit)
    : storage_(std::move(storage)),
      clients_(clients),
      lowHalfLimit_(std::clamp<std::uint32_t>(lowHalfLimit, 2, kLowHalfLimit)) {}

void Level::beginStart() {
  const std::filesystem::path& worldDir = storage_->worldDir();
  LevelDat levelDat = LevelDat::read(worldDir);
  std::int64_t count = 0;
  if (std::optional<std::int64_t> stored = levelDat.worldStartCount()) {
    if (*stored < 0 || *stored > kFirstStartCount) {
      LevelDat::reportDamaged(worldDir, "its worldStartCount " + std::to_string(*stored) +
                                            " is outside 0 to " + std::to_string(kFirstStartCount));
    }
    count = *stored;
  } else {
    count = startCountBelowStoredMaps(*storage_);
  }
  if (count < kLastStartCount) {
    throw StorageError("world " + worldDir.string() +
                       ": every start count is used (worldStartCount " + std::to_string(count) +
                       " in level.dat is below " + std::to_string(kLastStartCount) +
                       "); another start would make map numbers that wrap around to positive "
                       "ones, so no new map number is handed out");
  }
  levelDat.setWorldStartCount(count - 1);
  levelDat.write(worldDir);
  startCount_ = static_cast<std::uint32_t>(count);
  lastLowHalf_ = 0;
}

std::int64_t Level::getNewUniqueID() {
  std::lock_guard lock(counterMutex_);
  if (!startCount_ || lastLowHalf_ + 1 >= lowHalfLimit_) beginStart();
  ++lastLowHalf_;
  return static_cast<std::int64_t>((std::uint64_t{*startCount_} << 32) | lastLowHalf_);
}

MapDataManager& Level::getMapDataManager() { return maps_; }

LevelStorage& Level::getLevelStorage() { return *storage_; }

ConnectedClients& Level::getConnectedClients() { return clients_; }
