// Mirrors the game: MapItemTrackedActor's fields and the fields of MapItemSavedData that map
// writers change keep the game's types and names, and save() and setOrigin() its signatures,
// exactly (the plugin writes the fields directly and binds the functions by decorated name); the
// constructor and the accessors are the stand-in's own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "mc/dimension.h"
#include "vellum/face_size.h"

class LevelStorage;

// A viewer that follows a map: whatever of the face changed since it was last sent to it.
struct MapItemTrackedActor {
  // 1 while minX..maxX, minY..maxY (inclusive) hold every pixel changed since it was last 0.
  bool dirty = false;
  std::uint32_t minX = 0;
  std::uint32_t minY = 0;
  std::uint32_t maxX = 0;
  std::uint32_t maxY = 0;
  // The viewer's own id; not touched by map writers.
  std::int64_t actorId = 0;
};

// One map record: a 128 x 128 face and what the server knows about it.
class MapItemSavedData {
 public:
  static constexpr int kFaceSide = vellum::kFaceSide;
  static constexpr int kFacePixels = static_cast<int>(vellum::kFacePixels);

  explicit MapItemSavedData(std::int64_t mapId);

  // Fields that map writers change directly.
  // Pixels in face order (x + 128 * y), each little-endian with alpha in the top byte.
  std::array<std::uint32_t, kFacePixels> pixels{};
  bool dirtyForSave = false;     // change flag: the record differs from what was saved
  bool dirtyForClients = false;  // change flag: the record differs from what clients were sent
  bool locked = false;
  std::int8_t scale = 0;  // the one-byte attribute
  std::vector<std::shared_ptr<MapItemTrackedActor>> trackedActors;

  [[nodiscard]] std::int64_t mapId() const { return mapId_; }
  [[nodiscard]] const Vec3& origin() const { return origin_; }
  [[nodiscard]] const BlockPos& center() const { return center_; }
  [[nodiscard]] DimensionId dimension() const { return dimension_; }
  [[nodiscard]] int scaleStep() const { return scaleStep_; }
  [[nodiscard]] bool isLegacyLevel() const { return isLegacyLevel_; }
  [[nodiscard]] bool isCentered() const { return isCentered_; }

  // Places the map in the world: origin, a scale step, its dimension, two placement flags and
  // the block at its centre.
  void setOrigin(Vec3 origin, int scaleStep, DimensionId dimension, bool isLegacyLevel,
                 bool isCentered, const BlockPos& center);

  // Stores the record in storage under the plain key "map_<number>" (category 6). Clears
  // dirtyForSave.
  // Throws StorageError when the write fails.
  void save(LevelStorage& storage);

 private:
  std::int64_t mapId_;
  Vec3 origin_{};
  BlockPos center_{};
  DimensionId dimension_{};
  int scaleStep_ = 0;
  bool isLegacyLevel_ = false;
  bool isCentered_ = false;
};
