/*
 * Gives the overworld's id, 0, as one object shared by all callers.
 */
#include "mc/dimension.h"

const DimensionId& VanillaDimensions::Overworld() {
  static const DimensionId overworld{0};
  return overworld;
}
