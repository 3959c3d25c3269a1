// The limits of a poster and of its manifest files (BASE.json, BASE.maps.json), shared by the
// program that writes them and the programs that read them.
#pragma once

#include <cstdint>

namespace vellum {

// The most faces a poster has along either side.
inline constexpr int kMaxGridSide = 8;

// The largest manifest file a reader accepts, in bytes.
inline constexpr std::int64_t kMaxManifestBytes = std::int64_t{1} << 20;

}  // namespace vellum
