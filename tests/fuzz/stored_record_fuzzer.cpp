// decodeStoredMap on any bytes: it never reads outside them, and what it accepts encodes and
// decodes back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mc/stored_map.h"

namespace {

bool sameRecord(const StoredMap& a, const StoredMap& b) {
  return a.mapId == b.mapId && a.parentMapId == b.parentMapId && a.dimension == b.dimension &&
         a.fullyExplored == b.fullyExplored && a.locked == b.locked && a.scale == b.scale &&
         a.width == b.width && a.height == b.height && a.xCenter == b.xCenter &&
         a.zCenter == b.zCenter && a.unlimitedTracking == b.unlimitedTracking &&
         a.pixels == b.pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that AddressSanitizer sees any read past its end.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  vellum::Result<StoredMap> decoded = decodeStoredMap(bytes);
  if (!decoded.ok()) {
    if (decoded.status().message().empty()) std::abort();  // says why
    return 0;
  }
  const StoredMap& map = *decoded;
  if (map.width <= 0 || map.height <= 0 ||
      map.pixels.size() != static_cast<std::size_t>(map.width) * map.height) {
    std::abort();
  }
  vellum::Result<StoredMap> again = decodeStoredMap(encodeStoredMap(map));
  if (!again.ok() || !sameRecord(map, *again)) std::abort();
  return 0;
}
