#pragma once

namespace vellum {

// Registers the remote functions of vellum/remote_api.h, "delMap", "getMapList", "addMap",
// "addMapNoAlpha" and "setMap", in that order, in its namespace remote::kNamespace. Refusals by
// the facility are ignored.
void RemoteCallExport();  // NOLINT(readability-identifier-naming): the name the plugin must export

}  // namespace vellum
