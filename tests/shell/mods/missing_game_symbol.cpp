// Linked into a copy of the plugin: one more game-server operation, which the server lacks.
#include "platform_binding/game_function.h"

namespace {
const vellum::binding::GameFunction<void()> missingOperation("_ZN5Level20operationNobodyHasEv");
}  // namespace
