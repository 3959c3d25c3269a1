// Stand-in only: the server process that opens a world and runs its level, for the host and the
// tests; the game starts its levels itself.
#pragma once

#include <filesystem>
#include <memory>

#include "mc/connected_clients.h"
#include "mc/level.h"
#include "mc/level_storage.h"

// The server process's game side: the connected clients and, while one runs, the level, which
// it publishes as the process's running level (what the loader's level service answers).
class GameServer {
 public:
  GameServer() = default;
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;
  ~GameServer();

  // Opens the world folder (created readable by its owner only when missing), runs its level
  // and publishes it as the running level. Throws StorageError when the world cannot be opened.
  // A running level is stopped first. With makesMaps (a run about to hand out numbers), the
  // first start's level.dat is written ahead while the world opens (Level::writeStartAhead).
  Level& startLevel(const std::filesystem::path& worldDir, const StorageOptions& options = {},
                    bool makesMaps = false);

  // Withdraws the running level, then stops it and closes its storage; nothing when none runs.
  void stopLevel();

  // The level published by the server that started it last, or null while none runs. Safe to
  // ask from any thread.
  static Level* runningLevel();

  // The running level, or null.
  Level* level() { return level_.get(); }

  ConnectedClients& clients() { return clients_; }

 private:
  ConnectedClients clients_;
  std::unique_ptr<Level> level_;
};
