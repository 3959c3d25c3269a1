// Map records as the stand-in server stores them, for tests that write worlds themselves.
#pragma once

#include <cstdint>
#include <string>

namespace vellum::testing {

// The stored record of a locked map of number mapId whose face is patternedPixelFile(variant).
std::string mapRecord(std::int64_t mapId, unsigned variant);

}  // namespace vellum::testing
