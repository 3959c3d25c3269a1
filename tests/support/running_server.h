#pragma once

#include <filesystem>

#include "mc/game_server.h"
#include "temporary_folder.h"

namespace vellum::testing {

// A stand-in server with one connected client and a level, which the server publishes as the
// running level for as long as the object lives.
class RunningServer {
 public:
  // On a fresh world in a folder of its own.
  RunningServer();
  // On the world at worldDir (made when missing), opened with options. Throws StorageError when
  // it cannot be opened.
  explicit RunningServer(const std::filesystem::path& worldDir, const StorageOptions& options = {});
  ~RunningServer();
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  // Stops the level: the loader then reports that none runs.
  void stopLevel();
  // Stops and starts the level again on the same world.
  void restartLevel();

  Level& level() { return *server_.level(); }
  LevelStorage& storage() { return level().getLevelStorage(); }
  MapClient& client() { return server_.clients().at(0); }
  const TemporaryFolder& folder() const { return folder_; }
  const std::filesystem::path& worldDir() const { return worldDir_; }

 private:
  void connectAndStart();
  void startLevel();

  TemporaryFolder folder_;
  std::filesystem::path worldDir_;
  StorageOptions options_;
  GameServer server_;
};

}  // namespace vellum::testing
