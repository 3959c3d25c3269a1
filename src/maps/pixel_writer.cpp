/*
 * Writes map faces, either one pixel with change tracking or a whole face read straight into the
 * array; the bulk path first calls setPixel on two opposite corners, because its own read marks
 * nothing.
 */
#include "pixel_writer.h"

#include "vellum/face_size.h"

namespace vellum {
namespace {
constexpr auto kSide = static_cast<std::uint32_t>(kFaceSide);
constexpr std::uint32_t kOpaqueAlpha = 0xFF000000u;
}  // namespace

bool setPixel(MapItemSavedData& record, std::uint32_t value, std::uint32_t x, std::uint32_t y) {
  // Rows follow one another: (5, 2) is 5 + 128 * 2 = 261.
  std::uint32_t index = x + kSide * y;
  std::uint32_t& pixel = record.pixels[index];
  if (pixel == value) return false;
  pixel = value;
  record.dirtyForSave = true;
  record.dirtyForClients = true;
  for (const auto& viewer : record.trackedActors) {
    if (!viewer->dirty) {
      // A viewer that was not dirty has no pending area, so its old bounds are replaced rather
      // than grown.
      viewer->dirty = true;
      viewer->minX = viewer->maxX = x;
      viewer->minY = viewer->maxY = y;
      continue;
    }
    if (x < viewer->minX) viewer->minX = x;
    if (y < viewer->minY) viewer->minY = y;
    if (x > viewer->maxX) viewer->maxX = x;
    if (y > viewer->maxY) viewer->maxY = y;
  }
  return true;
}

void fillFromStream(MapItemSavedData& record, std::istream& in, bool keepAlpha) {
  setPixel(record, 0, 0, 0);
  setPixel(record, 0, kSide - 1, kSide - 1);
  in.read(reinterpret_cast<char*>(record.pixels.data()),
          static_cast<std::streamsize>(sizeof(record.pixels)));
  if (!keepAlpha) {
    for (std::uint32_t index = 0; index < record.pixels.size(); ++index) {
      // Only the top byte changes: 0x00112233 becomes 0xFF112233.
      record.pixels[index] |= kOpaqueAlpha;
    }
  }
}

}  // namespace vellum
