#include "remote_call_export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/loader_types.h"
#include "game/module_handle.h"
#include "maps/map_workers.h"
#include "maps/stored_map_index.h"

namespace vellum {
namespace {

template <class Ret, class... Args>
void exportFunction(const char* name, std::function<Ret(Args...)> function) {
  const std::string nameSpace = "Vellum";
  const std::string functionName = name;
  RemoteCall::_exportAs<Ret, Args...>(nameSpace, functionName, std::move(function),
                                      game::ownModuleHandle());
}

}  // namespace

void RemoteCallExport() {
  exportFunction("delMap", std::function<bool(std::int64_t)>(delMap));
  exportFunction("getMapList", std::function<std::vector<std::int64_t>()>(getMapList));
  exportFunction("addMap",
                 std::function<std::int64_t(const std::string&)>(
                     [](const std::string& path) { return createMapFromFile(path, true); }));
  exportFunction("addMapNoAlpha",
                 std::function<std::int64_t(const std::string&)>(
                     [](const std::string& path) { return createMapFromFile(path, false); }));
  exportFunction("setMap", std::function<std::int64_t(const std::string&, std::int32_t)>(
                               [](const std::string& path, std::int32_t id) {
                                 return replaceMapFromFile(path, id, true);
                               }));
}

}  // namespace vellum
