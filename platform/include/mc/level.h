#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "mc/level_storage.h"
#include "mc/map_data_manager.h"

class ConnectedClients;

// A running level: its storage, its map records, and the clients connected to it.
class Level {
 public:
  // The first number the level hands out; above every 32-bit value.
  static constexpr std::int64_t kFirstUniqueId = std::int64_t{1} << 32;

  // Runs a level on storage, with clients receiving what the level broadcasts.
  Level(std::unique_ptr<LevelStorage> storage, ConnectedClients& clients);
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  // How many numbers the level reserves in storage at a time.
  static constexpr std::int64_t kUniqueIdBlock = 1024;

  // A number never handed out before on this world, also across restarts and crashes: the
  // stored counter is advanced past a block of numbers before any of them is handed out, so
  // numbers rise one by one within a run and a restart goes on after the last block reserved.
  // Throws StorageError.
  std::int64_t getNewUniqueID();

  MapDataManager& getMapDataManager();
  LevelStorage& getLevelStorage();
  ConnectedClients& getConnectedClients();

 private:
  std::unique_ptr<LevelStorage> storage_;
  ConnectedClients& clients_;
  MapDataManager maps_;
  std::mutex counterMutex_;
  std::int64_t nextUniqueId_;   // the next number to hand out
  std::int64_t reservedUntil_;  // numbers below this are reserved in storage
};
