/*
 * Converts a map record to and from one NBT compound. Reading is layered: readStoredMapView
 * fetches the bytes into a buffer its caller owns, decodeStoredMapView checks them and returns the
 * fields with a view of the colours, and decodeStoredMap goes on to copy those colours into a
 * self-contained StoredMap. The view borrows its colour bytes, so the buffer must outlive it.
 */
#include "mc/stored_map.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

#include "nbt_reader.h"
#include "nbt_writer.h"

std::string encodeStoredMap(const StoredMap& map) { return encodeStoredMap(map, map.pixels); }

// Takes the picture from pixels and ignores map.pixels. The caller must pass width times height
// pixels: the count is not compared here, and decodeStoredMapView refuses a record where the two
// disagree.
std::string encodeStoredMap(const StoredMap& map, std::span<const std::uint32_t> pixels) {
  std::string out;
  // Four bytes a pixel plus room for the other tags, so that appending the colours need not regrow
  // the string: 128 x 128 pixels reserve 65536 + 256 = 65792 bytes.
  out.reserve(pixels.size() * 4 + 256);
  nbt::Writer writer(&out);
  writer.beginCompound("");
  writer.writeLong("mapId", map.mapId);
  writer.writeLong("parentMapId", map.parentMapId);
  writer.writeByte("dimension", map.dimension);
  writer.writeByte("fullyExplored", map.fullyExplored ? 1 : 0);
  writer.writeByte("mapLocked", map.locked ? 1 : 0);
  writer.writeByte("scale", map.scale);
  writer.writeShort("height", map.height);
  writer.writeShort("width", map.width);
  writer.writeInt("xCenter", map.xCenter);
  writer.writeInt("zCenter", map.zCenter);
  writer.writeByte("unlimitedTracking", map.unlimitedTracking ? 1 : 0);
  // The pixels are little-endian words on this platform, so their bytes are the stored bytes.
  static_assert(std::endian::native == std::endian::little);
  writer.writeByteArray("colors", std::string_view(reinterpret_cast<const char*>(pixels.data()),
                                                   pixels.size() * sizeof(std::uint32_t)));
  writer.writeEmptyList("decorations", nbt::TagType::Compound);
  writer.endCompound();
  return out;
}

namespace {

// The fields a stored map must have, with the tag type each must be.
struct RequiredField {
  std::string_view name;
  nbt::TagType type;
};
// An entry's index is its bit in decodeStoredMapView's seen mask, and the order decides which
// missing field is reported first: with only mapId and scale present the mask is 3, and width is
// named.
constexpr RequiredField kRequiredFields[] = {
    {"mapId", nbt::TagType::Long},       {"scale", nbt::TagType::Byte},
    {"width", nbt::TagType::Short},      {"height", nbt::TagType::Short},
    {"colors", nbt::TagType::ByteArray},
};

}  // namespace

vellum::Result<StoredMapView> decodeStoredMapView(std::string_view bytes) {
  using vellum::Status;
  StoredMap decoded;
  std::string_view colors;
  unsigned seen = 0;
  std::string wrongType;
  Status nbtRead =
      nbt::readRootCompound(bytes, [&](std::string_view name, const nbt::Field& field) {
        for (unsigned i = 0; i < std::size(kRequiredFields); ++i) {
          if (kRequiredFields[i].name == name) {
            // Only the first mismatch is kept, and it is reported once the walk ends. The field
            // still counts as seen, so it is called wrongly typed, not missing.
            if (kRequiredFields[i].type != field.type && wrongType.empty()) {
              wrongType = std::string(name);
            }
            seen |= 1u << i;
          }
        }
        auto asByte = static_cast<std::int8_t>(field.integer);
        if (name == "mapId") decoded.mapId = field.integer;
        if (name == "parentMapId") decoded.parentMapId = field.integer;
        if (name == "dimension") decoded.dimension = asByte;
        if (name == "fullyExplored") decoded.fullyExplored = asByte != 0;
        if (name == "mapLocked") decoded.locked = asByte != 0;
        if (name == "scale") decoded.scale = asByte;
        if (name == "width") decoded.width = static_cast<std::int16_t>(field.integer);
        if (name == "height") decoded.height = static_cast<std::int16_t>(field.integer);
        if (name == "xCenter") decoded.xCenter = static_cast<std::int32_t>(field.integer);
        if (name == "zCenter") decoded.zCenter = static_cast<std::int32_t>(field.integer);
        if (name == "unlimitedTracking") decoded.unlimitedTracking = asByte != 0;
        // Only the view is kept here; withPixels makes the copy for callers that need one.
        if (name == "colors") colors = field.bytes;
      });
  if (!nbtRead.ok()) {
    return Status::error("not a stored map: " + nbtRead.message());
  }
  if (!wrongType.empty()) {
    return Status::error("not a stored map: field " + wrongType + " has the wrong type");
  }
  for (unsigned i = 0; i < std::size(kRequiredFields); ++i) {
    if ((seen & (1u << i)) == 0) {
      return Status::error("not a stored map: field " + std::string(kRequiredFields[i].name) +
                           " is missing");
    }
  }
  // This has to come before the multiplication below: a negative width converted to size_t would
  // become a huge count.
  if (decoded.width <= 0 || decoded.height <= 0) {
    return Status::error("not a stored map: its size is not positive");
  }
  // The cast makes the product a size_t. A 128 x 128 map has 16384 pixels and so must bring
  // exactly 65536 colour bytes.
  std::size_t pixelCount = static_cast<std::size_t>(decoded.width) * decoded.height;
  if (colors.size() != pixelCount * 4) {
    return Status::error("not a stored map: " + std::to_string(colors.size()) +
                         " colour bytes for " + std::to_string(decoded.width) + " x " +
                         std::to_string(decoded.height) + " pixels");
  }
  return StoredMapView{
      std::move(decoded),
      std::span(reinterpret_cast<const std::uint8_t*>(colors.data()), colors.size())};
}

namespace {

// The record of view with its colours copied into its pixels (the stored bytes are little-endian
// words, as the pixels are on this platform).
vellum::Result<StoredMap> withPixels(vellum::Result<StoredMapView> view) {
  if (!view.ok()) return view.status();
  StoredMap map = std::move(view->fields);
  // The division leaves no remainder, because decodeStoredMapView accepts only four bytes for each
  // pixel; the copy below therefore fills the vector exactly.
  map.pixels.resize(view->colours.size() / sizeof(std::uint32_t));
  std::memcpy(map.pixels.data(), view->colours.data(), view->colours.size());
  return map;
}

}  // namespace

vellum::Result<StoredMap> decodeStoredMap(std::string_view bytes) {
  return withPixels(decodeStoredMapView(bytes));
}

// On success the result's colours point into *value, which must stay alive and unchanged while
// they are used. When the map is absent, *value is left as it was.
vellum::Result<StoredMapView> readStoredMapView(const LevelStorage& storage, std::int64_t mapId,
                                                std::string* value) {
  const std::string key = storedMapKey(mapId);
  std::optional<std::string> bytes = storage.get(key, kMapCategory);
  // An absent map comes back as an error status, whereas a read that fails in LevelDB leaves
  // storage.get as an exception.
  if (!bytes) return vellum::Status::error("no stored map " + std::to_string(mapId));
  *value = std::move(*bytes);
  vellum::Result<StoredMapView> decoded = decodeStoredMapView(*value);
  if (!decoded.ok()) return vellum::Status::error(key + ": " + decoded.status().message());
  return decoded;
}
