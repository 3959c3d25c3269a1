// A sample plugin that uses Vellum the way any other plugin on the server would: through the
// remote-call facility, with the calls of vellum/remote_api.h. It is built on its own against an
// installed Vellum (find_package(Vellum), see CMakeLists.txt) as well as inside Vellum's tree.
//
// When enabled, it counts the stored maps and, when the environment variable
// VELLUM_CALLER_PICTURE names a pixel file, puts that picture on a new map (addMap), on a second,
// opaque one (addMapNoAlpha) which it deletes again (delMap), and, when VELLUM_CALLER_SET_MAP
// gives a map number, writes it over that map (setMap). It exports two functions of its own:
//   "VellumCaller" "report": {"mapsWhenEnabled", "newMap", "opaqueMap", "opaqueMapDeleted",
//                             "setMapAnswer"}, what those calls answered (-1 or false for a call
//                             not made);
//   "VellumCaller" "hang" PATH: a new map of the pixel file PATH, as addMap answers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vellum/ll/mod.h"
#include "vellum/remote_api.h"
#include "vellum/remotecall/remote_call.h"

namespace {

inline constexpr vellum::remote::Function<RemoteCall::ValueType()> kReport{"report",
                                                                           "VellumCaller"};
inline constexpr vellum::remote::Function<std::int64_t(const std::string& path)> kHang{
    "hang", "VellumCaller"};

struct Seen {
  std::int64_t mapsWhenEnabled = -1;
  std::int64_t newMap = -1;
  std::int64_t opaqueMap = -1;
  bool opaqueMapDeleted = false;
  std::int64_t setMapAnswer = -1;
};
Seen seen;

RemoteCall::ValueType report() {
  return RemoteCall::ObjectType{{"mapsWhenEnabled", seen.mapsWhenEnabled},
                                {"newMap", seen.newMap},
                                {"opaqueMap", seen.opaqueMap},
                                {"opaqueMapDeleted", seen.opaqueMapDeleted},
                                {"setMapAnswer", seen.setMapAnswer}};
}

// Vellum registers its functions when it loads; every mod's enable hook runs after all have
// loaded, so this is the first moment Vellum can be called.
bool onEnable(ll::mod::Mod&) {
  seen.mapsWhenEnabled = static_cast<std::int64_t>(vellum::remote::getMapList().size());
  const char* picture = std::getenv("VELLUM_CALLER_PICTURE");
  if (picture == nullptr) return true;
  seen.newMap = vellum::remote::addMap(picture);
  seen.opaqueMap = vellum::remote::addMapNoAlpha(picture);
  if (seen.opaqueMap != vellum::remote::kFileNotOpened) {
    seen.opaqueMapDeleted = vellum::remote::delMap(seen.opaqueMap);
  }
  if (const char* number = std::getenv("VELLUM_CALLER_SET_MAP")) {
    seen.setMapAnswer = vellum::remote::setMap(
        picture, static_cast<std::int32_t>(std::strtol(number, nullptr, 10)));
  }
  return true;
}

}  // namespace

extern "C" bool ll_mod_load(ll::mod::Mod& mod) {
  mod.onEnable(onEnable);
  // False only when a name is taken already; loaded a second time in one process, the library's
  // earlier registrations stay and call the same code.
  vellum::remote::exportFunction(kReport, report);
  vellum::remote::exportFunction(kHang, vellum::remote::addMap);
  return true;
}
