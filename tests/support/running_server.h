#pragma once

#include <filesystem>

#include "mc/game_server.h"
#include "temporary_folder.h"

namespace vellum::testing {

// A stand-in server with one connected client and a level on a fresh world, published as the
// running level for as long as the object lives.
class RunningServer {
 public:
  RunningServer();
  ~RunningServer();

  // Stops the level: the loader then reports that none runs.
  void stopLevel();
  // Stops and starts the level again on the same world.
  void restartLevel();

  Level& level() { return *server_.level(); }
  LevelStorage& storage() { return level().getLevelStorage(); }
  MapClient& client() { return server_.clients().at(0); }
  const TemporaryFolder& folder() const { return folder_; }
  std::filesystem::path worldDir() const { return folder_.path() / "world"; }

 private:
  void startLevel();

  TemporaryFolder folder_;
  GameServer server_;
};

}  // namespace vellum::testing
