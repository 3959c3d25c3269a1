#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "mc/level_storage.h"
#include "poster_maps.h"

namespace vellum::hostapp {

// A poster to show assembled, under its name.
struct GalleryPoster {
  std::string name;
  PosterLayout layout;
};

struct GalleryResult {
  bool written = false;             // index.html was written
  std::filesystem::path indexPath;  // where it is
  std::size_t shown = 0;            // maps on the page
  std::size_t skipped = 0;          // maps whose stored face could not be read or written
};

// Writes dir/index.html, a self-contained page (no script, nothing fetched from elsewhere)
// showing first each of `posters` assembled, its faces touching in their rows and columns
// (768 pixels across at most), then every map of mapIds at 384 x 384 pixels with its number;
// and dir/map_<number>.png for each map shown. A map whose face cannot be read is left out (in
// a poster, its place stays empty) and reported on messages.
GalleryResult writeGallery(const LevelStorage& storage, const std::vector<std::int64_t>& mapIds,
                           const std::vector<GalleryPoster>& posters,
                           const std::filesystem::path& dir, std::ostream& messages);

}  // namespace vellum::hostapp
