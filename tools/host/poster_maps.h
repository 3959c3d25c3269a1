// A poster cut by vellum-convert (its BASE.json) and the maps it was hung on (BASE.maps.json).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/status.h"

namespace vellum::hostapp {

// One face of a poster: the file it is in (resolved against the manifest's folder) or the map
// it is on, with its place, row 0 at the top.
struct PosterCell {
  std::filesystem::path file;  // in a cut poster's manifest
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

// Reads the manifest vellum-convert writes beside a poster's faces: {"columns", "rows",
// "faces": [{"file", "row", "column"}...]}. Every place of the grid must be listed once, and
// grids are 1 to 8 a side. Returns an error naming the file and what is wrong.
Result<PosterLayout> readPosterManifest(const std::filesystem::path& path);

// Reads a maps manifest written by writeMapsManifest(), with the same checks.
Result<PosterLayout> readMapsManifest(const std::filesystem::path& path);

// "BASE.maps.json" for the poster manifest "BASE.json" (any other name gets ".maps.json"
// appended).
std::filesystem::path mapsManifestPath(const std::filesystem::path& posterManifest);

// Writes `layout`'s maps as {"poster", "source", "columns", "rows", "maps": [{"map", "row",
// "column"}...]} to `path`, atomically. `poster` is the cut poster's manifest it came from.
Status writeMapsManifest(const std::filesystem::path& path, const std::filesystem::path& poster,
                         const PosterLayout& layout);

}  // namespace vellum::hostapp
