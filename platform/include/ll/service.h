// Mirrors the loader: ll::service::bedrock::getLevel() keeps the loader's signature exactly (the
// plugin calls it); what it answers comes from the stand-in server.
#pragma once

#include "optional_ref.h"

class Level;

namespace ll::service::bedrock {

// The running level, asked afresh each time; empty while no level runs. Do not keep it. The
// server publishes its level itself (GameServer::startLevel).
optional_ref<Level> getLevel();

}  // namespace ll::service::bedrock
