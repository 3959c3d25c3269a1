/*
 * Publishes the map operations to other plugins as remote functions under one namespace.
 * RemoteCallExport pairs each name from the remote API header with a body, and exportFunction
 * registers the pair against this plugin's own module.
 */
#include "remote_call_export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "maps/map_workers.h"
#include "maps/stored_maps.h"
#include "platform_binding/loader_types.h"
#include "platform_binding/module_handle.h"
#include "vellum/remote_api.h"

namespace vellum {
namespace {

// Registers body as function, with the signature the callers' header gives it.
template <class Ret, class... Args>
void exportFunction(remote::Function<Ret(Args...)> function, std::function<Ret(Args...)> body) {
  const std::string nameSpace = remote::kNamespace;
  const std::string functionName = function.name;
  // Ret and Args are deduced from both parameters, so a body whose signature differs from the
  // declared one does not compile. That is also why callers wrap lambdas in std::function:
  // deduction cannot see through a bare lambda.
  RemoteCall::_exportAs<Ret, Args...>(nameSpace, functionName, std::move(body),
                                      binding::ownModuleHandle());
}

}  // namespace

void RemoteCallExport() {
  exportFunction(remote::kDelMap, std::function<bool(std::int64_t)>(delMap));
  exportFunction(remote::kGetMapList, std::function<std::vector<std::int64_t>()>(getMapList));
  // This function and the next differ only in keepAlpha: true keeps the file's fourth bytes, false
  // makes them 0xFF.
  exportFunction(remote::kAddMap,
                 std::function<std::int64_t(const std::string&)>(
                     [](const std::string& path) { return createMapFromFile(path, true); }));
  exportFunction(remote::kAddMapNoAlpha,
                 std::function<std::int64_t(const std::string&)>(
                     [](const std::string& path) { return createMapFromFile(path, false); }));
  exportFunction(remote::kSetMap, std::function<std::int64_t(const std::string&, std::int32_t)>(
                                      [](const std::string& path, std::int32_t id) {
                                        // Replacing keeps the file's alpha; no variant that forces
                                        // it is registered.
                                        return replaceMapFromFile(path, id, true);
                                      }));
}

}  // namespace vellum
