// The loader's entry point into the plugin.
#include "bind_to_mod.h"
#include "platform_binding/game_symbols.h"
#include "vellum.h"

// Starts the plugin for the loader: makes the instance, binds its hooks to record, then
// registers the remote functions. Refuses (false, nothing registered) when a game-server
// symbol did not resolve, so that no remote function can call through a missing one.
extern "C" [[gnu::visibility("default")]] bool ll_mod_load(ll::mod::Mod& record) {
  if (!vellum::binding::unresolvedGameSymbols().empty()) return false;
  vellum::Vellum& instance = vellum::Vellum::getInstance();
  ll::mod::bindToMod(instance, record);
  return instance.load();
}
