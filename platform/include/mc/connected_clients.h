#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

class ClientboundMapItemDataPacket;

// One connected player's client. It keeps the latest face it received for each of the most
// recently received map numbers.
class MapClient {
 public:
  using FaceListener = std::function<void(std::int64_t mapId, std::span<const std::uint32_t>)>;

  explicit MapClient(std::size_t facesKept = 1024);

  // Takes a map-data packet: remembers its face and tells the listener, if any.
  void receive(const ClientboundMapItemDataPacket& packet);

  // The latest face received for mapId, or nothing.
  std::optional<std::vector<std::uint32_t>> latestFace(std::int64_t mapId) const;

  // How many map-data packets arrived so far.
  std::uint64_t packetsReceived() const;

  // Calls listener for every face received from now on (on the sender's thread).
  void setFaceListener(FaceListener listener);

 private:
  std::size_t facesKept_;
  mutable std::mutex mutex_;
  std::unordered_map<std::int64_t, std::vector<std::uint32_t>> faces_;
  std::deque<std::int64_t> arrivalOrder_;
  std::uint64_t packetsReceived_ = 0;
  FaceListener listener_;
};

// The clients connected to the server.
class ConnectedClients {
 public:
  // Connects one more client and returns it; it stays connected as long as this object lives.
  MapClient& connect();
  std::size_t size() const;
  MapClient& at(std::size_t index);

  // Hands a map-data packet to every connected client.
  void broadcast(const ClientboundMapItemDataPacket& packet);

 private:
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<MapClient>> clients_;
};
