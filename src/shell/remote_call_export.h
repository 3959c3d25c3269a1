#pragma once

namespace vellum {

// Registers the remote functions "delMap", "getMapList", "addMap", "addMapNoAlpha" and
// "setMap", in that order, in namespace "Vellum". Refusals by the facility are ignored.
void RemoteCallExport();

}  // namespace vellum
