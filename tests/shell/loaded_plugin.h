#pragma once

#include <string>
#include <vector>

#include "ll/mod_loader.h"
#include "running_server.h"

namespace vellum::testing {

// One registration the remote-call facility saw.
struct Registration {
  std::string nameSpace;
  std::string name;
  void* handle = nullptr;
  bool accepted = false;
  bool hooksBound = false;  // the mod's enable and disable hooks were bound by then
};

// The plugin loaded from the build's mods folder by the stand-in loader, on a running server,
// once for the whole test program.
struct LoadedPlugin {
  static LoadedPlugin& get();

  RunningServer server;
  ll::mod::ModLoader loader;
  std::vector<ll::mod::ModLoadReport> reports;
  std::vector<Registration> registrations;

  void* handle() const { return loader.mods().at(0)->getHandle(); }
  ll::mod::NativeMod& record() const { return *loader.mods().at(0); }

 private:
  LoadedPlugin();
};

// Loads modsDir with a fresh loader, recording every registration made meanwhile.
std::vector<Registration> recordRegistrations(ll::mod::ModLoader& loader,
                                              const std::string& modsDir,
                                              std::vector<ll::mod::ModLoadReport>* reports);

}  // namespace vellum::testing
