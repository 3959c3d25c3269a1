#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "formats/poster_manifest.h"
#include "mc/level_storage.h"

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
  std::size_t removed = 0;          // files of an earlier gallery removed as no longer shown
  std::size_t notRemoved = 0;       // ... that could not be removed (each reported)
};

// Writes the gallery of the maps mapIds (every stored map) into dir, with the pages of
// gallery_page.h:
// - dir/index.html: each of `posters` assembled, then every map, posters and maps in the order
//   they were made (map_order.h; a poster by its earliest map), each map with its number and,
//   where one of `posters` holds it, that poster's name and the map's place in it;
// - dir/map_<number>.png for each map shown, its face at 384 x 384 pixels;
// - dir/poster_<k>.html, the hanging sheet of the k-th poster on the page.
// A map whose face cannot be read is left out (in a poster, its place keeps its label) and
// reported on messages. Once the page is in place, files of the gallery's own names that it
// no longer refers to are removed: the PNG of every number no longer in mapIds, and hanging
// sheets past the last poster. No other file in dir is touched.
GalleryResult writeGallery(const LevelStorage& storage, const std::vector<std::int64_t>& mapIds,
                           const std::vector<GalleryPoster>& posters,
                           const std::filesystem::path& dir, std::ostream& messages);

}  // namespace vellum::hostapp
