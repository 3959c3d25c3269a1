// Stand-in only: the players' clients that the stand-in server hands map packets to, for the
// host and the tests to look at; the game's own network layer is not mirrored.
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
// recently received map numbers: a reference to the packet's face, shared with every other
// client that keeps it, so the faces kept take at most facesKept faces' memory (64 KiB each)
// however many clients there are, and each client adds about 100 bytes per face kept.
class MapClient {
 public:
  using FaceListener = std::function<void(std::int64_t mapId, std::span<const std::uint32_t>)>;

  // The faces a client keeps unless told otherwise: 1.5 MiB of faces.
  static constexpr std::size_t kDefaultFacesKept = 24;

  explicit MapClient(std::size_t facesKept = kDefaultFacesKept);

  // Takes a map-data packet: remembers its face and tells the listener, if any.
  void receive(const ClientboundMapItemDataPacket& packet);

  // A copy of the latest face received for mapId, or nothing (also once more than facesKept
  // other numbers have arrived since).
  std::optional<std::vector<std::uint32_t>> latestFace(std::int64_t mapId) const;

  // How many map-data packets arrived so far.
  std::uint64_t packetsReceived() const;

  // Calls listener for every face received from now on (on the sender's thread).
  void setFaceListener(FaceListener listener);

 private:
  std::size_t facesKept_;
  mutable std::mutex mutex_;
  // A face kept: the packet's pixels, shared, and how many there are.
  struct KeptFace {
    std::shared_ptr<const std::uint32_t[]> pixels;
    std::size_t pixelCount = 0;
  };

  std::unordered_map<std::int64_t, KeptFace> faces_;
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
