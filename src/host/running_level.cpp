/*
 * Fetches the level from the loader's service on each call, storing nothing.
 */
#include "running_level.h"

#include "ll/service.h"

namespace vellum::host {

optional_ref<Level> runningLevel() { return ll::service::bedrock::getLevel(); }

}  // namespace vellum::host
