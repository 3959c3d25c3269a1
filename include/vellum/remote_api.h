// Vellum's remote functions as another plugin on the server calls them: the remote-call namespace,
// the five names, the signatures the plugin registers and callers import, the error values, and
// typed calls over the remote-call facility. The plugin registers its functions under the names
// and signatures declared here, so a caller built against it and the plugin agree by
// construction.
//
//   #include "vellum/remote_api.h"
//   std::int64_t mapId = vellum::remote::addMap("/srv/pictures/castle.bin");
//
// Each call looks the function up in the facility when it runs; a caller making many calls holds
// one imported function instead:
//
//   auto addMap = vellum::remote::importFunction(vellum::remote::kAddMap);
//   for (const std::string& path : paths) addMap(path);
//
// Calling before Vellum has loaded (or after its functions were withdrawn) throws
// std::invalid_argument, as any call through the facility to a name nobody registered does.
//
// A caller's own remote function is declared and exported the same way, in one line each:
//
//   inline constexpr vellum::remote::Function<std::int64_t(std::int64_t)> kTwice{"twice", "Mine"};
//   vellum::remote::exportFunction(kTwice, [](std::int64_t n) { return 2 * n; });
//
// and any plugin then calls it with vellum::remote::importFunction(kTwice)(21).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ll/module_handle.h"
#include "remotecall/remote_call.h"
#include "vellum/map_errors.h"
#include "vellum/version.h"

namespace vellum::remote {

// The remote-call namespace that holds all five functions.
inline constexpr char kNamespace[] = "Vellum";

// One remote function: its name, its remote-call namespace (Vellum's unless given) and, as the
// type parameter, its signature.
template <class Signature>
struct Function {
  const char* name;
  const char* nameSpace = kNamespace;
};

// Deletes the stored map of a number: true when storage held it, false when it held none.
inline constexpr Function<bool(std::int64_t mapId)> kDelMap{"delMap"};
// The numbers of every stored map, in storage's key order; empty when none is stored.
inline constexpr Function<std::vector<std::int64_t>()> kGetMapList{"getMapList"};
// Makes a new map from a pixel file (128 x 128 pixels of 4 bytes) and answers its number, or
// kFileNotOpened. Throws std::bad_optional_access when no level is running.
inline constexpr Function<std::int64_t(const std::string& path)> kAddMap{"addMap"};
// As kAddMap, with every pixel's alpha byte forced to 0xFF.
inline constexpr Function<std::int64_t(const std::string& path)> kAddMapNoAlpha{"addMapNoAlpha"};
// Writes a pixel file's face over map mapId (created when missing) and answers mapId widened to
// 64 bits, kFileNotOpened or kNoLevelRunning. A wider number sent through the facility arrives
// as its low 32 bits, read as a signed number.
inline constexpr Function<std::int64_t(const std::string& path, std::int32_t mapId)> kSetMap{
    "setMap"};

// The five names in the order the plugin registers them.
inline constexpr const char* kFunctionNames[] = {kDelMap.name, kGetMapList.name, kAddMap.name,
                                                 kAddMapNoAlpha.name, kSetMap.name};

// Error values of addMap, addMapNoAlpha and setMap (vellum/map_errors.h): kFileNotOpened when
// the pixel file did not open, kNoLevelRunning (setMap only) when no level is running.
using ::vellum::kFileNotOpened;
using ::vellum::kNoLevelRunning;

// A typed function calling function through the facility: arguments go as values by position,
// the result comes back as Signature's result (std::bad_variant_access when it is of another
// kind). Each call reaches the function registered under the name at the time of the call.
template <class Signature>
std::function<Signature> importFunction(Function<Signature> function) {
  return RemoteCall::importAs<Signature>(function.nameSpace, function.name);
}

// The base address of the loaded library that calls this. Hidden, so every library holds its
// own copy and the address names the library that includes this header.
[[gnu::visibility("hidden")]] inline void* thisLibraryHandle() {
  return ll::mod::imageBaseOf(reinterpret_cast<const void*>(&thisLibraryHandle));
}

// Registers body (anything callable as Signature) as function, on behalf of the library that
// calls this, so the facility withdraws it with that library's functions. Calls arrive with
// their arguments converted by position to Signature's parameters: another number of arguments
// answers false without running body, an argument of the wrong kind throws
// std::bad_variant_access; body's result goes back converted to a value. Answers false, and
// registers nothing, when the name is already taken in that namespace.
template <class Ret, class... Args, class Body>
bool exportFunction(Function<Ret(Args...)> function, Body&& body) {
  return RemoteCall::_exportAs<Ret, Args...>(function.nameSpace, function.name,
                                             std::function<Ret(Args...)>(std::forward<Body>(body)),
                                             thisLibraryHandle());
}

// One call each, imported on the spot.
inline bool delMap(std::int64_t mapId) { return importFunction(kDelMap)(mapId); }
inline std::vector<std::int64_t> getMapList() { return importFunction(kGetMapList)(); }
inline std::int64_t addMap(const std::string& path) { return importFunction(kAddMap)(path); }
inline std::int64_t addMapNoAlpha(const std::string& path) {
  return importFunction(kAddMapNoAlpha)(path);
}
inline std::int64_t setMap(const std::string& path, std::int32_t mapId) {
  return importFunction(kSetMap)(path, mapId);
}

}  // namespace vellum::remote
