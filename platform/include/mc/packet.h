// Mirrors the game: Packet::sendToClients(), ClientboundMapItemDataPacket's constructor and
// destructor keep the game's signatures exactly (the plugin binds them by decorated name, and makes
// the packet in storage of its size); face(), liveCount() and the fields are the stand-in's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <gsl/pointers>

class Level;
class MapItemSavedData;

// Something the server sends to clients.
class Packet {
 public:
  virtual ~Packet();

  // Delivers the packet to every client connected to the running level; nothing when no
  // level runs. The mod loader defines it (platform/loader/packet_delivery.cpp), not the server.
  void sendToClients() const;
};

// The face of one map, as clients receive it.
class ClientboundMapItemDataPacket : public Packet {
 public:
  // Copies record's number and face.
  ClientboundMapItemDataPacket(gsl::not_null<MapItemSavedData*> record, Level& level);
  ~ClientboundMapItemDataPacket() override;

  // The face in face order. Never changes once the packet is made, so clients that keep it
  // share this copy instead of making their own.
  [[nodiscard]] std::span<const std::uint32_t> face() const { return {pixels.get(), pixelCount}; }

  // How many map-data packets exist: made and not yet destroyed.
  static std::size_t liveCount();

  std::int64_t mapId;
  std::shared_ptr<const std::uint32_t[]> pixels;  // pixelCount pixels, the packet's own copy
  std::size_t pixelCount;
};
