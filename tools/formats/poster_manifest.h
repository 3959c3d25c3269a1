// A poster's two manifests: BASE.json, which vellum-convert writes beside the faces it cut, and
// BASE.maps.json, which vellum-host writes once it has hung them on maps. Their file names,
// their fields, writing them and reading them back strictly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/result.h"

namespace vellum {

// One face of a poster: the file it is in or the map it is on, with its place, row 0 at the
// top.
struct PosterCell {
  std::filesystem::path file;  // in a poster manifest
  std::int64_t mapId = 0;      // in a maps manifest
  int row = 0;
  int column = 0;
};

struct PosterLayout {
  std::string source;  // the picture it was cut from, as the manifest says
  int columns = 0;
  int rows = 0;
  std::vector<PosterCell> cells;  // one per (row, column) of the grid, in the manifest's order
};

// "<base>.json", the manifest of the poster whose files are named after `base`.
std::filesystem::path posterManifestPath(const std::filesystem::path& base);

// "<base>-<row>-<column>.bin", the pixel file of one face of that poster.
std::filesystem::path posterFacePath(const std::filesystem::path& base, int row, int column);

// "BASE.maps.json" for the poster manifest "BASE.json" (any other name gets ".maps.json"
// appended).
std::filesystem::path mapsManifestPath(const std::filesystem::path& posterManifest);

// The text of the poster manifest of `layout`, indented JSON ending in a newline:
// {"source", "columns", "rows", "faces": [{"file", "row", "column"}...]}, each cell's `file` a
// name relative to the manifest's folder, any bytes: one that is not printable UTF-8 is shown in
// "file" with "\xHH" for such bytes and kept exactly in "fileBytes", its bytes in hex. `source`
// should be UTF-8: any byte that is not is written as U+FFFD.
std::string posterManifestText(const PosterLayout& layout);

// Reads the poster manifest at `path`: a regular file of at most kMaxManifestBytes holding
// {"columns", "rows", "faces": [{"file", "row", "column"}...]} ("source" optional; a face's
// "fileBytes", when there, is its name rather than "file"). Every place
// of the grid must be listed once, and grids are 1 to kMaxGridSide a side; each cell's `file`
// comes back resolved against the manifest's folder. Returns an error naming the file as
// `shownName` and saying what is wrong.
Result<PosterLayout> readPosterManifest(const std::filesystem::path& path,
                                        std::string_view shownName);

// Reads a maps manifest written by writeMapsManifest(), with the same checks; each cell's
// `mapId` is set.
Result<PosterLayout> readMapsManifest(const std::filesystem::path& path,
                                      std::string_view shownName);

// Writes `layout`'s maps as {"poster", "source", "columns", "rows", "maps": [{"map", "row",
// "column"}...]} to `path`, atomically (see writeFileAtomically()). `poster` is the poster
// manifest it came from. Bytes of the names that are not UTF-8 are written as U+FFFD.
Status writeMapsManifest(const std::filesystem::path& path, const std::filesystem::path& poster,
                         const PosterLayout& layout);

}  // namespace vellum
