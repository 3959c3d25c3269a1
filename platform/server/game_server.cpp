/*
 * Owns one Level at a time and publishes it in a process-wide pointer that runningLevel() reads.
 */
#include "mc/game_server.h"

#include <atomic>
#include <future>
#include <optional>
#include <utility>

namespace {
std::atomic<Level*> publishedLevel{nullptr};
}  // namespace

GameServer::~GameServer() { stopLevel(); }

Level& GameServer::startLevel(const std::filesystem::path& worldDir, const StorageOptions& options,
                              bool makesMaps) {
  // The old level closes first, as the new one may open the same world.
  stopLevel();
  std::future<std::optional<PreparedLevelDat>> ahead;
  if (makesMaps) ahead = Level::writeStartAhead(worldDir);
  level_ = std::make_unique<Level>(LevelStorage::open(worldDir, options), clients_);
  if (ahead.valid()) level_->useWrittenAhead(std::move(ahead));
  publishedLevel.store(level_.get());
  return *level_;
}

void GameServer::stopLevel() {
  if (!level_) return;
  Level* expected = level_.get();
  // Clears the pointer before the level is destroyed, and only if no other GameServer has
  // published its own since.
  publishedLevel.compare_exchange_strong(expected, nullptr);
  level_.reset();
}

Level* GameServer::runningLevel() { return publishedLevel.load(); }
