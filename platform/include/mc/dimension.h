// Mirrors the game: BlockPos, Vec3 and AutomaticID keep the game's layouts, and
// VanillaDimensions::Overworld() its signature, exactly (the plugin binds it by decorated name).
#pragma once

#include <cstdint>

// A position in the world, in blocks.
struct BlockPos {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  friend bool operator==(const BlockPos&, const BlockPos&) = default;
};

// A point in the world.
struct Vec3 {
  float x = 0;
  float y = 0;
  float z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

class Dimension;

// A typed numeric id: AutomaticID<Dimension, int> names one dimension.
template <class Tag, class Raw>
class AutomaticID {
 public:
  constexpr AutomaticID() = default;
  constexpr explicit AutomaticID(Raw raw) : raw_(raw) {}
  [[nodiscard]] constexpr Raw raw() const { return raw_; }
  friend constexpr bool operator==(AutomaticID, AutomaticID) = default;

 private:
  Raw raw_{};
};

using DimensionId = AutomaticID<Dimension, int>;

class VanillaDimensions {
 public:
  // The overworld's id; the reference stays valid for the life of the process.
  static const DimensionId& Overworld();
};
