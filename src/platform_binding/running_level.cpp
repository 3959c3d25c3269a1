/*
 * Forwards to the loader's service on each call, caching nothing.
 */
#include "running_level.h"

#include "ll/service.h"

namespace vellum::binding {

optional_ref<Level> runningLevel() { return ll::service::bedrock::getLevel(); }

}  // namespace vellum::binding
