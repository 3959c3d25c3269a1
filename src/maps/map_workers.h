#pragma once

#include <cstdint>
#include <string>

#include "vellum/map_errors.h"

namespace vellum {

// Makes a new map from the pixel file at path: draws a number from the running level, has its
// map data manager make the record, fills it (alpha forced to 0xFF unless keepAlpha), locks it,
// places it at the fixed far-away origin in the overworld, saves it and sends it to every
// client. Returns the number, or kFileNotOpened before touching the level. Throws
// std::bad_optional_access when no level runs; exceptions from the server pass through.
std::int64_t createMapFromFile(const std::string& path, bool keepAlpha);

// As createMapFromFile, but writes the record of the caller's number id, sign-extended to 64
// bits, and returns that number. Returns kNoLevelRunning when no level runs.
std::int64_t replaceMapFromFile(const std::string& path, std::int32_t id, bool keepAlpha);

}  // namespace vellum
