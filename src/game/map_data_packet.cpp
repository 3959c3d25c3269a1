/*
 * Builds the server's packet inside the object's own byte array by calling the bound constructor,
 * and ends it with the bound destructor, so the packet object itself needs no heap allocation
 * here.
 */
#include "map_data_packet.h"

#include <new>

#include "game_function.h"

namespace vellum::game {
namespace {

const GameFunction<void(void*, gsl::not_null<MapItemSavedData*>, Level&)> constructPacket(
    "_ZN28ClientboundMapItemDataPacketC1EN3gsl8not_nullIP16MapItemSavedDataEER5Level");
const GameFunction<void(ClientboundMapItemDataPacket*)> destroyPacket(
    "_ZN28ClientboundMapItemDataPacketD1Ev");
const GameFunction<void(const Packet*)> sendPacket("_ZNK6Packet13sendToClientsEv");

}  // namespace

MapDataPacket::MapDataPacket(MapItemSavedData& record, Level& level) {
  // If this throws, ~MapDataPacket does not run, so the packet destructor is not called on unbuilt
  // bytes.
  constructPacket(storage_, gsl::not_null<MapItemSavedData*>(&record), level);
}

MapDataPacket::~MapDataPacket() {
  destroyPacket(std::launder(reinterpret_cast<ClientboundMapItemDataPacket*>(storage_)));
}

const ClientboundMapItemDataPacket& MapDataPacket::packet() const {
  return *std::launder(reinterpret_cast<const ClientboundMapItemDataPacket*>(storage_));
}

void MapDataPacket::sendToClients() const { sendPacket(&packet()); }

}  // namespace vellum::game
