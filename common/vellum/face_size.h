// The size of a map's face, which the plugin, the platform, the tools and the tests share.
#pragma once

#include <cstddef>

namespace vellum {

inline constexpr int kFaceSide = 128;                                           // pixels a side
inline constexpr std::size_t kFacePixels = std::size_t{kFaceSide} * kFaceSide;  // 16,384
inline constexpr std::size_t kFaceBytes = kFacePixels * 4;  // 65,536: a whole pixel file

}  // namespace vellum
