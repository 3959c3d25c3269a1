/*
 * Gives each map packet its own copy of the record's pixels, so later changes to the record do not
 * reach it, and counts the packets alive.
 */
#include <atomic>
#include <cstring>

#include "mc/map_item_saved_data.h"
#include "mc/packet.h"

namespace {

std::atomic<std::size_t> livePackets{0};

// A new immutable copy of record's face, in one allocation that is not cleared first.
std::shared_ptr<const std::uint32_t[]> copyFace(const MapItemSavedData& record) {
  std::shared_ptr<std::uint32_t[]> face =
      std::make_shared_for_overwrite<std::uint32_t[]>(record.pixels.size());
  // sizeof covers the pixels only while record.pixels holds its elements inline; a std::vector
  // would give the wrong size.
  std::memcpy(face.get(), record.pixels.data(), sizeof(record.pixels));
  return face;
}

}  // namespace

Packet::~Packet() = default;

ClientboundMapItemDataPacket::ClientboundMapItemDataPacket(gsl::not_null<MapItemSavedData*> record,
                                                           Level& /*level*/)
    : mapId(record->mapId()), pixels(copyFace(*record)), pixelCount(record->pixels.size()) {
  // Counted last: if copying the pixels throws, no destructor runs to lower the count.
  ++livePackets;
}

ClientboundMapItemDataPacket::~ClientboundMapItemDataPacket() { --livePackets; }

std::size_t ClientboundMapItemDataPacket::liveCount() { return livePackets; }
