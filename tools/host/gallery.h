#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <vector>

#include "mc/level_storage.h"

namespace vellum::hostapp {

struct GalleryResult {
  bool written = false;             // index.html was written
  std::filesystem::path indexPath;  // where it is
  std::size_t shown = 0;            // maps on the page
  std::size_t skipped = 0;          // maps whose stored face could not be read or written
};

// Writes dir/index.html, a self-contained page (no script, nothing fetched from elsewhere)
// showing every map of mapIds at 384 x 384 pixels with its number, and dir/map_<number>.png
// for each. A map whose face cannot be read is left out and reported on messages.
GalleryResult writeGallery(const LevelStorage& storage, const std::vector<std::int64_t>& mapIds,
                           const std::filesystem::path& dir, std::ostream& messages);

}  // namespace vellum::hostapp
