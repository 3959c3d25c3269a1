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
    : storage_(std::move(storage)),
      clients_(clients),
      nextUniqueId_(readCounter(*storage_)),
      reservedUntil_(nextUniqueId_) {}

std::int64_t Level::getNewUniqueID() {
  std::lock_guard lock(counterMutex_);
  if (nextUniqueId_ == reservedUntil_) {
    // Reserve the next block in storage first: after a crash the rest of the block is skipped,
    // never handed out again.
    std::int64_t blockEnd = reservedUntil_ + kUniqueIdBlock;
    storage_->put(kUniqueIdCounterKey, std::to_string(blockEnd), kServerCategory);
    reservedUntil_ = blockEnd;
  }
  return nextUniqueId_++;
}

MapDataManager& Level::getMapDataManager() { return maps_; }

LevelStorage& Level::getLevelStorage() { return *storage_; }

ConnectedClients& Level::getConnectedClients() { return clients_; }
