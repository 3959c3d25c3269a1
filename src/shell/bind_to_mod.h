#pragma once

#include <functional>

#include "platform_binding/loader_types.h"

namespace ll::mod {

// Binds instance's enable and then disable hook to record. The hooks ignore the record they
// are later called with and reach instance through a reference.
template <class Instance>
void bindToMod(Instance& instance, Mod& record) {
  record.onEnable(std::function<bool(Mod&)>([&instance](Mod&) { return instance.enable(); }));
  record.onDisable(std::function<bool(Mod&)>([&instance](Mod&) { return instance.disable(); }));
}

}  // namespace ll::mod
