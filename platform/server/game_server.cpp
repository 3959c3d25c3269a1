/*
 * Owns a server's level and publishes its address for the whole process. Starting a level stops
 * the old one first, and stopping unpublishes before destroying.
 */
#include "mc/game_server.h"

#include <atomic>

namespace {
std::atomic<Level*> publishedLevel{nullptr};
}  // namespace

GameServer::~GameServer() { stopLevel(); }

Level& GameServer::startLevel(const std::filesystem::path& worldDir,
                              const StorageOptions& options) {
  stopLevel();
  level_ = std::make_unique<Level>(LevelStorage::open(worldDir, options), clients_);
  publishedLevel.store(level_.get());
  return *level_;
}

void GameServer::stopLevel() {
  if (!level_) return;
  Level* expected = level_.get();
  // Clears the pointer only when it still names this level, not one another server published
  // since.
  publishedLevel.compare_exchange_strong(expected, nullptr);
  level_.reset();
}

Level* GameServer::runningLevel() { return publishedLevel.load(); }
