#pragma once

#include <cstdint>

#include "platform_binding/platform_types.h"

namespace vellum {

// Sets record's one-byte attribute to the low byte of value when the attribute, read as a
// signed byte, differs from value; then both change flags are set too. Otherwise nothing.
void setAttributeByte(MapItemSavedData& record, std::int32_t value);

// Locks record; sets both change flags when it was not locked before.
void lockMap(MapItemSavedData& record);

}  // namespace vellum
