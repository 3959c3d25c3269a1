/*
 * Passes the loader's answer on at each call and keeps no copy.
 */
#include "running_level.h"

#include "ll/service.h"

namespace vellum::game {

optional_ref<Level> runningLevel() { return ll::service::bedrock::getLevel(); }

}  // namespace vellum::game
