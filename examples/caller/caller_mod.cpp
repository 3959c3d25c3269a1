// A sample plugin that uses Vellum the way any other plugin on the server would: through the
// remote-call facility, with the calls of vellum/remote_api.h.
//
// When enabled, it asks Vellum for the stored maps and, when the environment variable
// VELLUM_CALLER_PICTURE names a pixel file, puts that picture on a new map. It exports
// "VellumCaller" "report", which answers an object {"mapsWhenEnabled": N, "newMap": number}
// (newMap is -1 when no picture was named or it did not open).
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ll/mod.h"
#include "remotecall/remote_call.h"
#include "vellum/remote_api.h"

namespace {

struct Seen {
  std::int64_t mapsWhenEnabled = -1;
  std::int64_t newMap = -1;
};
Seen seen;

void* ownHandle() {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&ownHandle), &info);
  return info.dli_fbase;
}

bool onEnable(ll::mod::Mod&) {
  seen.mapsWhenEnabled = static_cast<std::int64_t>(vellum::remote::getMapList().size());
  if (const char* picture = std::getenv("VELLUM_CALLER_PICTURE")) {
    seen.newMap = vellum::remote::addMap(picture);
  }
  return true;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] bool ll_mod_load(ll::mod::Mod& mod) {
  mod.onEnable(onEnable);
  RemoteCall::exportFunc(
      "VellumCaller", "report",
      [](const std::vector<RemoteCall::ValueType>&) {
        return RemoteCall::ValueType(
            RemoteCall::ObjectType{{"mapsWhenEnabled", RemoteCall::ValueType(seen.mapsWhenEnabled)},
                                   {"newMap", RemoteCall::ValueType(seen.newMap)}});
      },
      ownHandle());
  return true;
}
