// Turning one picture file into a pixel file or a poster of pixel files.
#pragma once

#include <filesystem>
#include <optional>

#include "imaging/fit.h"
#include "imaging/poster.h"
#include "imaging/rgba_picture.h"
#include "imaging/status.h"

namespace vellum {

struct ConvertOptions {
  FitMode fit = FitMode::kContain;
  Rgba background;  // Fully transparent unless given.
  // No grid: one face written to OUT itself. A grid: a poster (see convertPicture()).
  std::optional<Grid> grid;
  bool autoGrid = false;  // Choose the grid with autoGrid(); `grid` is then ignored.
  bool noAlpha = false;   // Make every pixel opaque.
};

// Converts the picture at `input` under `options`. Without a grid writes one pixel file to
// `out`. With a grid fits the picture to 128 * columns x 128 * rows and writes each face to
// posterFacePath(posterBase(out), row, column), then a JSON manifest to
// posterManifestPath(posterBase(out)) listing {"file", "row", "column"} for every face, file
// names relative to the manifest. All files are written together or none at all. Returns an
// error naming the file at fault.
Status convertPicture(const std::filesystem::path& input, const std::filesystem::path& out,
                      const ConvertOptions& options);

}  // namespace vellum
