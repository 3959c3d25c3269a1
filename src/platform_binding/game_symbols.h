#pragma once

#include <vector>

namespace vellum::binding {

// The decorated names of game-server symbols that did not resolve while the library was
// loaded. Empty when every operation the plugin uses is bound.
const std::vector<const char*>& unresolvedGameSymbols();

}  // namespace vellum::binding
