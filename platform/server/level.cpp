#include "mc/level.h"

#include <charconv>

namespace {

constexpr std::string_view kUniqueIdCounterKey = "nextUniqueId";

std::int64_t readCounter(const LevelStorage& storage) {
  std::optional<std::string> stored = storage.get(kUniqueIdCounterKey, kServerCategory);
  if (!stored) return Level::kFirstUniqueId;
  const std::string& text = *stored;
  const char* textEnd = text.data() + text.size();
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), textEnd, value);
  if (error != std::errc() || end != textEnd || value < Level::kFirstUniqueId) {
    throw StorageError("world " + storage.worldDir().string() +
                       ": the unique-id counter is damaged (\"" + text + "\")");
  }
  return value;
}

}  // namespace

Level::Level(std::unique_ptr<LevelStorage> storage, ConnectedClients& clients)
    : storage_(std::move(storage)), clients_(clients), nextUniqueId_(readCounter(*storage_)) {}

std::int64_t Level::getNewUniqueID() {
  std::lock_guard lock(counterMutex_);
  std::int64_t id = nextUniqueId_;
  storage_->put(kUniqueIdCounterKey, std::to_string(id + 1), kServerCategory);
  nextUniqueId_ = id + 1;
  return id;
}

MapDataManager& Level::getMapDataManager() { return maps_; }

LevelStorage& Level::getLevelStorage() { return *storage_; }

ConnectedClients& Level::getConnectedClients() { return clients_; }
