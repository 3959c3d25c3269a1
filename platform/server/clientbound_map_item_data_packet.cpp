#include "mc/map_item_saved_data.h"
#include "mc/packet.h"

Packet::~Packet() = default;

ClientboundMapItemDataPacket::ClientboundMapItemDataPacket(gsl::not_null<MapItemSavedData*> record,
                                                           Level& /*level*/)
    : mapId(record->mapId()), pixels(record->pixels.begin(), record->pixels.end()) {}

ClientboundMapItemDataPacket::~ClientboundMapItemDataPacket() = default;
