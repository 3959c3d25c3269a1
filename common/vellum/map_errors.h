// The values createMapFromFile and replaceMapFromFile (the remote functions addMap,
// addMapNoAlpha and setMap) answer instead of a map number when they fail. The plugin returns
// them and callers compare against them (vellum/remote_api.h names them in vellum::remote), so
// both take them from here. Installed beside vellum/remote_api.h.
#pragma once

#include <cstdint>

namespace vellum {

// The pixel file did not open; nothing on the level was touched.
inline constexpr std::int64_t kFileNotOpened = -1;
// No level is running (setMap only; addMap throws std::bad_optional_access instead).
inline constexpr std::int64_t kNoLevelRunning = -2;

}  // namespace vellum
