// Mirrors the game: getNewUniqueID(), getMapDataManager() and getLevelStorage() keep the game's
// signatures exactly (the plugin binds them by decorated name); the constructor, the constants and
// getConnectedClients() are the stand-in's own.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "level_dat.h"
#include "mc/level_storage.h"
#include "mc/map_data_manager.h"

class ConnectedClients;

// A running level: its storage, its map records, and the clients connected to it.
//
// New map numbers are made as the game makes them: the high 32 bits are the count of the
// level's start (0xFFFFFFFF for a world's first start, one less for each later one), the low 32
// bits count 1, 2, 3, ... within that start, so every number is negative: the first start hands
// out -4294967295, -4294967294, ..., the second -8589934591, ... The count lives in the world's
// level.dat as worldStartCount (the count the next start takes).
class Level {
 public:
  // The high half of the first start's numbers.
  static constexpr std::uint32_t kFirstStartCount = 0xFFFFFFFF;
  // The high half of the last start: one more would make positive numbers.
  static constexpr std::uint32_t kLastStartCount = 0x80000000;
  // The low half never reaches this: the numbers of the first start then stay below -2^31,
  // outside the 32-bit range that "setMap" callers choose from.
  static constexpr std::uint32_t kLowHalfLimit = 0x80000000;
  // The first number the first start of a world hands out: -4294967295.
  static constexpr std::int64_t kFirstUniqueId =
      static_cast<std::int64_t>((std::uint64_t{kFirstStartCount} << 32) | 1);

  // Runs a level on storage, with clients receiving what the level broadcasts. Reads nothing:
  // a world whose level.dat is damaged still runs, and only getNewUniqueID() fails on it.
  // lowHalfLimit (at most kLowHalfLimit) is where a start makes way for the next; tests of that
  // use a small one.
  Level(std::unique_ptr<LevelStorage> storage, ConnectedClients& clients,
        std::uint32_t lowHalfLimit = kLowHalfLimit);
  // Waits for a level.dat still being written ahead; one not put in place leaves no trace.
  ~Level();
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  // A number under which no map is stored, never handed out before on this world, also across
  // restarts and crashes. The first call of a run begins a start: it takes the count level.dat
  // names and writes the next one there (atomically, synced) before any number of the start is
  // handed out. A world without a count (no level.dat, or none in it) begins below the lowest
  // start count that a stored map number shows. Every number is looked up before it is handed
  // out: a count whose numbers are stored already (level.dat restored from a backup, copied
  // from another world) is passed over, and level.dat's count catches up with the stored maps,
  // so no stored map is ever overwritten by a new one. A start whose low half would reach 2^31
  // makes way for the next start. Throws StorageError when level.dat is damaged (saying how to
  // repair it), cannot be written, or when every start count is used.
  std::int64_t getNewUniqueID();

  // Stand-in only: what a run about to hand out numbers (the host's add) starts writing before
  // the world opens, so that the level.dat write of the first start overlaps LevelDB's own
  // opening: level.dat with the count after the one it names, written and synced to a file of
  // the world folder that has no name yet (PreparedLevelDat), on a thread of its own. Nothing
  // when level.dat names no count that a start could take; nothing changes in the world until
  // a start puts the file in place. Throws nothing.
  static std::future<std::optional<PreparedLevelDat>> writeStartAhead(
      const std::filesystem::path& worldDir);

  // Stand-in only: gives the level what writeStartAhead() made for its world. The first start
  // puts it in place only when it holds exactly what that start writes (the start takes the
  // count level.dat names, as it does unless maps are stored under it); otherwise, and when no
  // start comes, it is dropped and leaves no trace. Nothing once a start began.
  void useWrittenAhead(std::future<std::optional<PreparedLevelDat>> ahead);

  MapDataManager& getMapDataManager();
  LevelStorage& getLevelStorage();
  ConnectedClients& getConnectedClients();

 private:
  // Takes the next start count from level.dat (or the stored maps) and records the one after
  // (the file written ahead, when it holds just that).
  void beginStart();

  std::unique_ptr<LevelStorage> storage_;
  ConnectedClients& clients_;
  MapDataManager maps_;
  std::mutex counterMutex_;
  std::uint32_t lowHalfLimit_;
  std::optional<std::uint32_t> startCount_;  // this run's start count, once one began
  std::uint32_t lastLowHalf_ = 0;            // low half of the last number handed out
  std::future<std::optional<PreparedLevelDat>> writtenAhead_;  // until the first start
};
