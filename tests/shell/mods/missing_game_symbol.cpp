// Linked into a copy of the plugin: one more game-server operation, which the server lacks.
#include "game/game_function.h"

namespace {
const vellum::game::GameFunction<void()> missingOperation("_ZN5Level20operationNobodyHasEv");
}  // namespace
