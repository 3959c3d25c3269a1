/*
 * Changes a record field only when it differs, and raises both change flags with it.
 */
#include "record_attributes.h"

namespace vellum {

void setAttributeByte(MapItemSavedData& record, std::int32_t value) {
  // Compared at full width: 260 never equals a signed byte, so it sets the flags and stores 4.
  if (static_cast<std::int32_t>(record.scale) == value) return;
  record.dirtyForSave = true;
  record.dirtyForClients = true;
  record.scale = static_cast<std::int8_t>(value);
}

void lockMap(MapItemSavedData& record) {
  if (record.locked) return;
  record.dirtyForSave = true;
  record.dirtyForClients = true;
  record.locked = true;
}

}  // namespace vellum
