#pragma once

#include <cstdint>
#include <vector>

#include <gsl/pointers>

class Level;
class MapItemSavedData;

// Something the server sends to clients.
class Packet {
 public:
  virtual ~Packet();

  // Delivers the packet to every client connected to the running level; nothing when no
  // level runs.
  void sendToClients() const;
};

// The face of one map, as clients receive it.
class ClientboundMapItemDataPacket : public Packet {
 public:
  // Copies record's number and face.
  ClientboundMapItemDataPacket(gsl::not_null<MapItemSavedData*> record, Level& level);
  ~ClientboundMapItemDataPacket() override;

  std::int64_t mapId;
  std::vector<std::uint32_t> pixels;
};
