/*
 * Wraps GameServer's running-level pointer in an optional_ref for the loader's services.
 */
#include "ll/service.h"
#include "mc/game_server.h"

namespace ll::service::bedrock {

optional_ref<Level> getLevel() { return optional_ref<Level>(GameServer::runningLevel()); }

}  // namespace ll::service::bedrock
