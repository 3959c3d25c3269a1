#pragma once

#include <cstddef>

#include "mc/packet.h"
#include "platform_types.h"

namespace vellum::binding {

// A map-data packet of one record, built by the game server and destroyed with this object.
class MapDataPacket {
 public:
  // Copies record's number and face into a new packet for level.
  MapDataPacket(MapItemSavedData& record, Level& level);
  ~MapDataPacket();
  MapDataPacket(const MapDataPacket&) = delete;
  MapDataPacket& operator=(const MapDataPacket&) = delete;

  // Delivers the packet to every connected client.
  void sendToClients() const;

 private:
  const ClientboundMapItemDataPacket& packet() const;

  alignas(ClientboundMapItemDataPacket) std::byte storage_[sizeof(ClientboundMapItemDataPacket)];
};

}  // namespace vellum::binding
