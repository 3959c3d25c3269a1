/*
 * Has the game server construct its packet inside this object's own bytes, send it and destroy it
 * there, with no heap allocation for the packet object itself.
 */
#include "map_data_packet.h"

#include <new>

#include "game_function.h"
#include "symbol_names.h"

namespace vellum::binding {
namespace {

// The first argument is void* because no packet exists at that address until the constructor has
// run.
const GameFunction<void(void*, gsl::not_null<MapItemSavedData*>, Level&)> constructPacket(
    kSymbolNames.packetConstructor);
const GameFunction<void(ClientboundMapItemDataPacket*)> destroyPacket(
    kSymbolNames.packetDestructor);
const GameFunction<void(const Packet*)> sendPacket(kSymbolNames.packetSendToClients);

}  // namespace

MapDataPacket::MapDataPacket(MapItemSavedData& record, Level& level) {
  constructPacket(storage_, gsl::not_null<MapItemSavedData*>(&record), level);
}

MapDataPacket::~MapDataPacket() {
  // Ends the packet's life without freeing storage_. If construction throws, this destructor does
  // not run, so a packet that was never built is not destroyed.
  destroyPacket(std::launder(reinterpret_cast<ClientboundMapItemDataPacket*>(storage_)));
}

const ClientboundMapItemDataPacket& MapDataPacket::packet() const {
  return *std::launder(reinterpret_cast<const ClientboundMapItemDataPacket*>(storage_));
}

void MapDataPacket::sendToClients() const { sendPacket(&packet()); }

}  // namespace vellum::binding
