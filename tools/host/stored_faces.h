#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "imaging/face.h"
#include "mc/level_storage.h"

namespace vellum::hostapp {

// The face of map number mapId as stored. Nothing, with *error saying why, when the map is not
// stored or its stored value is not a valid 128 x 128 map record.
std::optional<Face> readStoredFace(const LevelStorage& storage, std::int64_t mapId,
                                   std::string* error);

}  // namespace vellum::hostapp
