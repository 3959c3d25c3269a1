#include "convert_picture.h"

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "imaging/atomic_file.h"
#include "imaging/decode.h"
#include "imaging/face.h"
#include "output_names.h"

namespace vellum {
namespace {

// Manifests larger than this are not ours; they are not read.
constexpr std::uintmax_t kMaxManifestBytes = 1 << 20;

Status checkPixelCount(const std::filesystem::path& input, PictureSize size,
                       const ConvertOptions& options) {
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
  if (pixels <= options.maxPixels) return Status();
  return Status::error("cannot read picture " + input.string() + ": it declares " +
                       std::to_string(size.width) + " x " + std::to_string(size.height) + " = " +
                       std::to_string(pixels) + " pixels, more than the limit of " +
                       std::to_string(options.maxPixels) + " (raise it with --max-pixels)");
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

// The names of every face file a poster of `base` can have.
std::set<std::string> faceNamesOf(const std::filesystem::path& base) {
  std::set<std::string> names;
  for (int row = 0; row < kMaxGridSide; ++row) {
    for (int column = 0; column < kMaxGridSide; ++column) {
      names.insert(posterFacePath(base, row, column).filename().string());
    }
  }
  return names;
}

// The face files that the manifest now at posterManifestPath(base) lists, as names in its
// directory. Only names a poster of `base` can have count, so a foreign or damaged manifest
// never leads to other files.
std::set<std::string> facesListedNow(const std::filesystem::path& base) {
  const std::filesystem::path manifestPath = posterManifestPath(base);
  std::error_code error;
  if (!std::filesystem::is_regular_file(manifestPath, error) ||
      std::filesystem::file_size(manifestPath, error) > kMaxManifestBytes || error) {
    return {};
  }
  std::ifstream in(manifestPath, std::ios::binary);
  const nlohmann::json manifest =
      nlohmann::json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(),
                            nullptr, /*allow_exceptions=*/false);
  if (!manifest.is_object() || !manifest.contains("faces") || !manifest["faces"].is_array()) {
    return {};
  }
  const std::set<std::string> possible = faceNamesOf(base);
  std::set<std::string> listed;
  for (const nlohmann::json& face : manifest["faces"]) {
    if (!face.is_object() || !face.contains("file") || !face["file"].is_string()) continue;
    const std::string file = face["file"];
    if (possible.contains(file)) listed.insert(file);
  }
  return listed;
}

// Composes every pixel over `background`'s colour, making it opaque.
void flattenOnto(RgbaPicture& picture, Rgba background) {
  const int back[3] = {background.r, background.g, background.b};
  for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
    const int alpha = picture.rgba[i + 3];
    for (int channel = 0; channel < 3; ++channel) {
      const int value = picture.rgba[i + channel] * alpha + back[channel] * (255 - alpha);
      picture.rgba[i + channel] = static_cast<std::uint8_t>((value + 127) / 255);
    }
    picture.rgba[i + 3] = 255;
  }
}

Status writePoster(const std::filesystem::path& input, const std::filesystem::path& out, Grid grid,
                   const std::vector<Face>& faces) {
  const std::filesystem::path base = posterBase(out);
  const std::set<std::string> before = facesListedNow(base);
  FileBatch batch;
  std::set<std::string> written;
  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      const Face& face =
          faces[static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.columns) +
                static_cast<std::size_t>(column)];
      const FaceBytes bytes = faceToBytes(face);
      const std::filesystem::path path = posterFacePath(base, row, column);
      if (Status status = batch.stage(path, bytes); !status.ok()) return status;
      written.insert(path.filename().string());
    }
  }
  const std::string manifest = manifestFor(input, base, grid);
  if (Status status = batch.stage(posterManifestPath(base), asBytes(manifest)); !status.ok()) {
    return status;
  }
  if (Status status = batch.commit(); !status.ok()) return status;
  const std::filesystem::path directory = posterManifestPath(base).parent_path();
  for (const std::string& name : before) {
    if (written.contains(name)) continue;
    std::error_code error;
    const std::filesystem::path old = directory / name;
    if (std::filesystem::symlink_status(old, error).type() == std::filesystem::file_type::regular) {
      std::filesystem::remove(old, error);
    }
  }
  return Status();
}

}  // namespace

Status convertPicture(const std::filesystem::path& input, const std::filesystem::path& out,
                      const ConvertOptions& options) {
  Result<PictureSize> size = probePicture(input, options.decoding);
  if (!size.ok()) return size.status();
  if (Status allowed = checkPixelCount(input, *size, options); !allowed.ok()) return allowed;
  const Grid grid =
      options.autoGrid ? autoGrid(size->width, size->height) : options.grid.value_or(Grid{});
  FitOptions fit;
  fit.width = kFaceSide * grid.columns;
  fit.height = kFaceSide * grid.rows;
  fit.mode = options.fit;
  fit.background = options.background;
  fit.enlarge = !options.autoGrid;
  fit.decoding = options.decoding;
  Result<RgbaPicture> fitted = fitPictureFile(input, *size, fit);
  if (!fitted.ok()) return fitted.status();
  if (size->frames > 1 && options.notice) {
    options.notice(input.string() + " has " + std::to_string(size->frames) +
                   " frames or pages; converted frame " +
                   std::to_string(options.decoding.frame + 1) + " (choose another with --frame)");
  }
  if (options.noAlpha) flattenOnto(*fitted, options.background);
  Result<std::vector<Face>> faces = cutFaces(*fitted, grid);
  if (!faces.ok()) return faces.status();

  const bool poster = options.grid.has_value() || options.autoGrid;
  if (poster) return writePoster(input, out, grid, *faces);
  const FaceBytes bytes = faceToBytes(faces->front());
  return writeFileAtomically(out, bytes);
}

std::vector<std::filesystem::path> possibleOutputs(const std::filesystem::path& out,
                                                   const ConvertOptions& options) {
  if (!options.grid && !options.autoGrid) return {out};
  const std::filesystem::path base = posterBase(out);
  const Grid largest = options.autoGrid ? Grid{kMaxGridSide, kMaxGridSide} : *options.grid;
  std::vector<std::filesystem::path> paths = {posterManifestPath(base)};
  for (int row = 0; row < largest.rows; ++row) {
    for (int column = 0; column < largest.columns; ++column) {
      paths.push_back(posterFacePath(base, row, column));
    }
  }
  return paths;
}

}  // namespace vellum
