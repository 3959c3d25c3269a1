// fillFromStream with streams of any length and content, alpha kept or forced: the face holds
// the stream's first 65,536 bytes over what it held before (corners cleared first), alpha bytes
// become 0xFF unless kept, and the corners are written through setPixel, which flags the record
// and grows every viewer's dirty rectangle.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "maps/pixel_writer.h"
#include "mc/map_item_saved_data.h"
#include "vellum/face_size.h"

namespace {

using vellum::kFaceBytes;

// The stream's content. Mode byte 0: the rest of the input as it is. Otherwise the rest, after
// two length bytes, repeated up to a length of 0..70,000 bytes, so that short inputs also make
// exact and over-long files.
std::string streamContent(const std::uint8_t* data, std::size_t size, std::uint8_t mode) {
  if (mode % 2 == 0 || size < 2) return std::string(reinterpret_cast<const char*>(data), size);
  std::size_t length = (std::size_t{data[0]} << 8 | data[1]) * 70001 / 65535;
  std::string content(length, '\0');
  for (std::size_t i = 0; i < length && size > 2; ++i) {
    content[i] = static_cast<char>(data[2 + i % (size - 2)]);
  }
  return content;
}

// Grows viewer's rectangle as setPixel is documented to.
void markChanged(MapItemTrackedActor& viewer, std::uint32_t x, std::uint32_t y) {
  if (!viewer.dirty) {
    viewer = MapItemTrackedActor{true, x, y, x, y, viewer.actorId};
    return;
  }
  viewer.minX = std::min(viewer.minX, x);
  viewer.minY = std::min(viewer.minY, y);
  viewer.maxX = std::max(viewer.maxX, x);
  viewer.maxY = std::max(viewer.maxY, y);
}

bool sameViewer(const MapItemTrackedActor& a, const MapItemTrackedActor& b) {
  return a.dirty == b.dirty && a.actorId == b.actorId &&
         (!a.dirty ||
          (a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const bool keepAlpha = (flags & 1) != 0;
  const std::uint8_t shape = data[1];
  std::string content = streamContent(data + 2, size - 2, flags >> 1);

  // A record that already holds a face; its corners are zero or not as that byte says.
  auto record = std::make_unique<MapItemSavedData>(7);
  for (std::size_t i = 0; i < record->pixels.size(); ++i) {
    record->pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) ^ (shape * 0x01010101u);
  }
  if (shape & 0x10) record->pixels[0] = 0;
  if (shape & 0x20) record->pixels[MapItemSavedData::kFacePixels - 1] = 0;
  record->dirtyForSave = (shape & 0x40) != 0;
  record->dirtyForClients = (shape & 0x80) != 0;
  auto fresh = std::make_shared<MapItemTrackedActor>();
  fresh->actorId = 1;
  auto dirty = std::make_shared<MapItemTrackedActor>(MapItemTrackedActor{true, 5, 6, 9, 8, 2});
  record->trackedActors = {fresh, dirty};

  // What the record must hold afterwards.
  std::array<std::uint32_t, MapItemSavedData::kFacePixels> pixels = record->pixels;
  MapItemTrackedActor freshAfter = *fresh;
  MapItemTrackedActor dirtyAfter = *dirty;
  bool changed = false;
  const bool bothCornersChange = pixels[0] != 0 && pixels[MapItemSavedData::kFacePixels - 1] != 0;
  for (std::uint32_t corner : {0u, 127u}) {
    std::uint32_t& pixel = pixels[corner + 128 * corner];
    if (pixel == 0) continue;
    pixel = 0;
    changed = true;
    markChanged(freshAfter, corner, corner);
    markChanged(dirtyAfter, corner, corner);
  }
  std::memcpy(pixels.data(), content.data(), std::min(content.size(), kFaceBytes));
  if (!keepAlpha) {
    for (auto& pixel : pixels) pixel |= 0xFF000000u;
  }
  const bool saveFlag = record->dirtyForSave || changed;
  const bool clientFlag = record->dirtyForClients || changed;

  std::istringstream in(content);
  vellum::fillFromStream(*record, in, keepAlpha);

  if (record->pixels != pixels) std::abort();
  if (record->dirtyForSave != saveFlag || record->dirtyForClients != clientFlag) std::abort();
  if (!sameViewer(*fresh, freshAfter) || !sameViewer(*dirty, dirtyAfter)) std::abort();
  // Both corners changed: every viewer has the whole face to fetch.
  if (bothCornersChange &&
      (fresh->minX != 0 || fresh->minY != 0 || fresh->maxX != 127 || fresh->maxY != 127)) {
    std::abort();
  }
  return 0;
}
