/*
 * Broadcasts map item packets to the running level's clients; without a level, or for other packet
 * types, nothing is sent.
 */
#include "ll/service.h"
#include "mc/connected_clients.h"
#include "mc/level.h"
#include "mc/packet.h"

void Packet::sendToClients() const {
  optional_ref<Level> level = ll::service::bedrock::getLevel();
  if (!level) return;
  if (const auto* mapData = dynamic_cast<const ClientboundMapItemDataPacket*>(this)) {
    level->getConnectedClients().broadcast(*mapData);
  }
}
