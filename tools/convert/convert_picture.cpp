#include "convert_picture.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "imaging/atomic_file.h"
#include "imaging/decode.h"
#include "imaging/face.h"
#include "output_names.h"

namespace vellum {
namespace {

Result<Grid> chooseGrid(const std::filesystem::path& input, const ConvertOptions& options) {
  if (!options.autoGrid) return options.grid.value_or(Grid{});
  Result<PictureSize> size = probePicture(input);
  if (!size.ok()) return size.status();
  return autoGrid(size->width, size->height);
}

std::string manifestFor(const std::filesystem::path& input, const std::filesystem::path& base,
                        Grid grid) {
  nlohmann::json faces = nlohmann::json::array();
  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      faces.push_back({{"file", posterFacePath(base, row, column).filename().string()},
                       {"row", row},
                       {"column", column}});
    }
  }
  nlohmann::json manifest = {{"source", input.string()},
                             {"columns", grid.columns},
                             {"rows", grid.rows},
                             {"faces", std::move(faces)}};
  return manifest.dump(2) + "\n";
}

std::span<const std::uint8_t> asBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Status convertPicture(const std::filesystem::path& input, const std::filesystem::path& out,
                      const ConvertOptions& options) {
  Result<Grid> grid = chooseGrid(input, options);
  if (!grid.ok()) return grid.status();
  FitOptions fit;
  fit.width = kFaceSide * grid->columns;
  fit.height = kFaceSide * grid->rows;
  fit.mode = options.fit;
  fit.background = options.background;
  Result<RgbaPicture> fitted = fitPictureFile(input, fit);
  if (!fitted.ok()) return fitted.status();
  Result<std::vector<Face>> faces = cutFaces(*fitted, *grid);
  if (!faces.ok()) return faces.status();
  if (options.noAlpha) {
    for (Face& face : *faces) makeOpaque(face);
  }

  FileBatch batch;
  const bool poster = options.grid.has_value() || options.autoGrid;
  if (!poster) {
    const FaceBytes bytes = faceToBytes(faces->front());
    if (Status status = batch.stage(out, bytes); !status.ok()) return status;
    return batch.commit();
  }
  const std::filesystem::path base = posterBase(out);
  for (int row = 0; row < grid->rows; ++row) {
    for (int column = 0; column < grid->columns; ++column) {
      const Face& face =
          (*faces)[static_cast<std::size_t>(row) * static_cast<std::size_t>(grid->columns) +
                   static_cast<std::size_t>(column)];
      const FaceBytes bytes = faceToBytes(face);
      if (Status status = batch.stage(posterFacePath(base, row, column), bytes); !status.ok()) {
        return status;
      }
    }
  }
  const std::string manifest = manifestFor(input, base, *grid);
  if (Status status = batch.stage(posterManifestPath(base), asBytes(manifest)); !status.ok()) {
    return status;
  }
  return batch.commit();
}

}  // namespace vellum
