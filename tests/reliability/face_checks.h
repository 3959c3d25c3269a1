#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mc/level_storage.h"

namespace vellum::testing {

// The face of stored map mapId as the 65,536 bytes of a pixel file, or nothing when storage
// holds no such map or its record does not decode as a 128 x 128 map.
std::optional<std::string> storedFace(const LevelStorage& storage, std::int64_t mapId);

// What a map made from a pixel file of these bytes holds: the file's first 65,536 bytes over a
// blank face, every alpha byte 0xFF unless keepAlpha.
std::string expectedFace(const std::string& fileBytes, bool keepAlpha);

// Empty when actual holds exactly expected; otherwise what differs, briefly (a face printed in
// full would be 65,536 bytes of noise).
std::string faceDifference(const std::optional<std::string>& actual, const std::string& expected);

}  // namespace vellum::testing
