#include "mc/level.h"

#include <algorithm>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "level_dat.h"
#include "mc/stored_map.h"
#include "vellum/map_key.h"
#include "world_errors.h"

namespace {

// Start count 0xFFFFFFFF with low half 1 gives 0xFFFFFFFF00000001, which is -4294967295.
std::int64_t numberOf(std::uint32_t startCount, std::uint32_t lowHalf) {
  return static_cast<std::int64_t>((std::uint64_t{startCount} << 32) | lowHalf);
}

// The lowest start count that a stored map number made the game's way shows (a negative number
// outside the 32-bit range), with that number; nothing when no such map is stored.
std::optional<std::pair<std::int64_t, std::int64_t>> lowestStoredStart(
    const LevelStorage& storage) {
  std::optional<std::pair<std::int64_t, std::int64_t>> lowest;
  storage.forEachKeyWithPrefix(
      std::string(vellum::kMapKeyPrefix), kMapCategory,
      [&](std::string_view key, std::string_view) {
        const std::optional<std::int64_t> mapId = vellum::exactMapNumber(key);
        if (!mapId || *mapId >= INT32_MIN) return;
        // Shifted as unsigned, so that -4294967295 shows start count 4294967295; a signed shift
        // would carry the sign down and give -1.
        auto count = static_cast<std::int64_t>(static_cast<std::uint64_t>(*mapId) >> 32);
        if (!lowest || count < lowest->first) lowest = std::pair{count, *mapId};
      });
  return lowest;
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
  std::string whence;
  if (std::optional<std::int64_t> stored = levelDat.worldStartCount()) {
    if (*stored < 0 || *stored > kFirstStartCount) {
      LevelDat::reportDamaged(worldDir, "its worldStartCount " + std::to_string(*stored) +
                                            " is outside 0 to " + std::to_string(kFirstStartCount));
    }
    count = *stored;
    whence =
        "worldStartCount " + std::to_string(count) + " in " + (worldDir / "level.dat").string();
  } else if (auto lowest = lowestStoredStart(*storage_)) {
    count = lowest->first - 1;
    whence = "no count in " + (worldDir / "level.dat").string() + ", and the stored map map_" +
             std::to_string(lowest->second) + " has start count " + std::to_string(lowest->first);
  } else {
    count = kFirstStartCount;
  }
  // A count whose first number is stored was used before (level.dat restored from a backup,
  // copied from another world or edited): move past it.
  std::int64_t firstCount = count;
  while (count >= kLastStartCount &&
         storage_->hasKey(storedMapKey(numberOf(static_cast<std::uint32_t>(count), 1)),
                          kMapCategory)) {
    --count;
  }
  if (count < kLastStartCount) {
    std::string reason = count == firstCount
                             ? whence + ", below " + std::to_string(kLastStartCount)
                             : whence + ", and every count from there down to " +
                                   std::to_string(kLastStartCount) + " has stored maps";
    throw worldError(worldDir, "every start count is used (" + reason +
                                   "); another start would make map numbers that wrap around to "
                                   "positive ones, so no new map number is handed out");
  }
  levelDat.setWorldStartCount(count - 1);
  std::optional<PreparedLevelDat> ahead =
      writtenAhead_.valid() ? writtenAhead_.get() : std::nullopt;
  if (ahead && ahead->bytes() == levelDat.bytes()) {
    ahead->commit();
  } else {
    levelDat.write(worldDir);
  }
  startCount_ = static_cast<std::uint32_t>(count);
  lastLowHalf_ = 0;
}

std::future<std::optional<PreparedLevelDat>> Level::writeStartAhead(
    const std::filesystem::path& worldDir) {
  return std::async(std::launch::async, [worldDir]() -> std::optional<PreparedLevelDat> {
    try {
      // What the first start writes when level.dat's count is free, as beginStart() finds it.
      LevelDat levelDat = LevelDat::read(worldDir);
      const std::optional<std::int64_t> count = levelDat.worldStartCount();
      if (!count || *count < kLastStartCount || *count > kFirstStartCount) return std::nullopt;
      levelDat.setWorldStartCount(*count - 1);
      return levelDat.prepareWrite(worldDir);
    } catch (const StorageError&) {
      return std::nullopt;  // beginStart() reads the file again and says what is wrong
    }
  });
}

Level::~Level() = default;

void Level::useWrittenAhead(std::future<std::optional<PreparedLevelDat>> ahead) {
  std::lock_guard lock(counterMutex_);
  if (!startCount_) writtenAhead_ = std::move(ahead);
}

std::int64_t Level::getNewUniqueID() {
  // Held across beginStart too, so that two callers cannot take the same low half or begin a start
  // at once.
  std::lock_guard lock(counterMutex_);
  for (;;) {
    if (!startCount_ || lastLowHalf_ + 1 >= lowHalfLimit_) beginStart();
    ++lastLowHalf_;
    std::int64_t number = numberOf(*startCount_, lastLowHalf_);
    if (!storage_->hasKey(storedMapKey(number), kMapCategory)) return number;
    // A map is stored under this number, so this start was used before: take the next one.
    startCount_.reset();
  }
}

MapDataManager& Level::getMapDataManager() { return maps_; }

LevelStorage& Level::getLevelStorage() { return *storage_; }

ConnectedClients& Level::getConnectedClients() { return clients_; }
