#pragma once

#include <cstdint>
#include <string>

#include "imaging/face.h"
#include "mc/level_storage.h"
#include "vellum/result.h"

namespace vellum::hostapp {

// The face of map number mapId as stored, as the bytes of its pixel file (the stored colours
// themselves), or an error saying why there is none: the map is not stored, or its stored value is
// not a valid 128 x 128 map record (named by its key).
Result<FaceBytes> readStoredFace(const LevelStorage& storage, std::int64_t mapId);

}  // namespace vellum::hostapp
