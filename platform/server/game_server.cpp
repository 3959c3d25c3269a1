#include "mc/game_server.h"

GameServer::~GameServer() { stopLevel(); }

Level& GameServer::startLevel(const std::filesystem::path& worldDir,
                              const StorageOptions& options) {
  stopLevel();
  level_ = std::make_unique<Level>(LevelStorage::open(worldDir, options), clients_);
  return *level_;
}

void GameServer::stopLevel() { level_.reset(); }
