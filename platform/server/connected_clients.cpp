/*
 * Delivers map packets to every connected client, each of which keeps the newest face of a limited
 * number of maps. broadcast() calls receive() on the clients in turn, which stores the face, drops
 * the oldest map when over the limit and then tells the listener.
 */
#include "mc/connected_clients.h"

#include "mc/packet.h"

MapClient::MapClient(std::size_t facesKept) : facesKept_(facesKept == 0 ? 1 : facesKept) {}

void MapClient::receive(const ClientboundMapItemDataPacket& packet) {
  FaceListener listener;
  {
    std::lock_guard lock(mutex_);
    ++packetsReceived_;
    auto [entry, inserted] = faces_.try_emplace(packet.mapId);
    entry->second = KeptFace{packet.pixels, packet.pixelCount};
    // Only a map new to this client joins the order, and an update keeps its place: with room for
    // two, maps 1, 2, 1, 3 leave 2 and 3.
    if (inserted) {
      arrivalOrder_.push_back(packet.mapId);
      if (arrivalOrder_.size() > facesKept_) {
        faces_.erase(arrivalOrder_.front());
        arrivalOrder_.pop_front();
      }
    }
    listener = listener_;
  }
  // Called with mutex_ released, so the listener may call latestFace() on this client.
  if (listener) listener(packet.mapId, packet.face());
}

std::optional<std::vector<std::uint32_t>> MapClient::latestFace(std::int64_t mapId) const {
  std::lock_guard lock(mutex_);
  auto found = faces_.find(mapId);
  if (found == faces_.end()) return std::nullopt;
  const KeptFace& face = found->second;
  return std::vector<std::uint32_t>(face.pixels.get(), face.pixels.get() + face.pixelCount);
}

std::uint64_t MapClient::packetsReceived() const {
  std::lock_guard lock(mutex_);
  return packetsReceived_;
}

void MapClient::setFaceListener(FaceListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

MapClient& ConnectedClients::connect() {
  std::lock_guard lock(mutex_);
  // Each client is a separate heap object, so references handed out earlier survive the list's
  // growth.
  clients_.push_back(std::make_unique<MapClient>());
  return *clients_.back();
}

std::size_t ConnectedClients::size() const {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

MapClient& ConnectedClients::at(std::size_t index) {
  std::lock_guard lock(mutex_);
  return *clients_.at(index);
}

void ConnectedClients::broadcast(const ClientboundMapItemDataPacket& packet) {
  std::lock_guard lock(mutex_);
  for (auto& client : clients_) client->receive(packet);
}
