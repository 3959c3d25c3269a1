#pragma once

#include <cstdint>

#include "platform_binding/platform_types.h"

namespace vellum {

// What every map the plugin makes or replaces gets, whatever its picture: its one-byte attribute
// (the record's scale field) and its fixed place in the overworld, the origin and the block at it.
inline constexpr std::int32_t kScaleAttribute = 4;
inline constexpr float kOriginCoordinate = 1.0e9f;
inline constexpr std::int32_t kOriginBlockCoordinate = 1000000000;
inline constexpr Vec3 kOrigin{kOriginCoordinate, 0.0f, kOriginCoordinate};
inline constexpr BlockPos kOriginBlock{kOriginBlockCoordinate, 0, kOriginBlockCoordinate};

}  // namespace vellum
