// Turning one picture file into a pixel file or a poster of pixel files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/atomic_file.h"
#include "imaging/face.h"
#include "imaging/fit.h"
#include "imaging/poster.h"
#include "imaging/rgba_picture.h"
#include "memory_budget.h"
#include "output_names.h"
#include "vellum/result.h"

namespace vellum {

// Pictures declaring more pixels than this are refused unless the caller allows more: 2^28,
// e.g. 16384 x 16384, more than any camera or scanner gives.
inline constexpr std::uint64_t kDefaultMaxPixels = std::uint64_t{1} << 28;

// What one picture's conversion may take in memory unless the caller allows more: 256 MiB.
inline constexpr std::uint64_t kDefaultMaxMemory = std::uint64_t{256} << 20;

struct ConvertOptions {
  FitMode fit = FitMode::kContain;
  Rgba background;  // Fully transparent unless given.
  // No grid: one face written to OUT itself. A grid: a poster (see convertPicture()).
  std::optional<Grid> grid;
  // Choose the grid with autoGrid(); `grid` is then ignored. The picture is then never
  // enlarged: it is shown at its own size, or shrunk where even the largest grid is too small.
  bool autoGrid = false;
  // What a single picture's output is written as (a poster's faces are always pixel files).
  OutputKind output = OutputKind::kPixelFile;
  // Make every pixel opaque: transparent and translucent parts are flattened onto the
  // background's colour (its alpha ignored; black for the default transparent background).
  bool noAlpha = false;
  // Pictures whose header declares more pixels (width x height) are refused before decoding.
  std::uint64_t maxPixels = kDefaultMaxPixels;
  // A picture whose decode would take more bytes than this (the program's own included) is
  // refused before it is decoded, naming its size and kind.
  std::uint64_t maxMemory = kDefaultMaxMemory;
  // Shared by the pictures of a batch converted at once, when set: each takes its decode's
  // share of it before it is decoded. Not owned.
  MemoryBudget* budget = nullptr;
  // How the file is read: which frame, how untagged CMYK is taken, whether damage is accepted,
  // and the resampling kernel.
  DecodeOptions decoding;
  // Told, when set, what the user may want to know about a picture that converted (that it has
  // several frames, say), one sentence naming the file. May be called from several threads.
  std::function<void(const std::string&)> notice;
};

// A picture turned into faces: `faces` lists them row by row from the top as the bytes of
// their pixel files (see cutFaces()).
struct ConvertedPicture {
  Grid grid;
  std::vector<FaceBytes> faces;
};

// Decodes the picture at `input` and makes its faces under `options`: one face without a grid,
// otherwise the picture fitted to 128 * columns x 128 * rows and cut. Writes nothing. Returns an
// error naming `input` when it cannot be read, is refused or is damaged. Safe to call on several
// threads at once.
Result<ConvertedPicture> convertToFaces(const std::filesystem::path& input,
                                        const ConvertOptions& options);

// Stages the files of `picture` (converted from `input` under `options`) for `out` in a
// FileBatch, to be put in place by its commit() or commitTogether(). Without a grid that is one
// pixel file at `out`. With a grid, the JSON manifest posterManifestPath(posterBase(out)),
// listing {"file", "row", "column"} for every face (file names relative to the manifest; the
// picture's name as "source"; names that are not UTF-8 escaped as printableText() does), staged
// first, then each face at posterFacePath(posterBase(out), row, column); the commit removes
// every other face file of that base name (any row and column up to kMaxGridSide) before it puts
// the new files in place, so that a poster's directory never holds a face its manifest does not
// list, even after a kill part way. Returns an error naming the file at fault.
Result<FileBatch> stagePicture(const std::filesystem::path& input, const std::filesystem::path& out,
                               const ConvertedPicture& picture, const ConvertOptions& options);

// convertToFaces(), stagePicture() and a commit of that picture alone. All of its files are
// written together or none at all.
Status convertPicture(const std::filesystem::path& input, const std::filesystem::path& out,
                      const ConvertOptions& options);

// Every file convertPicture() may write for `out` under `options`, for checks made before any
// work: the pixel file, or the manifest and every face file a grid (for an automatic grid, any
// grid) can have.
std::vector<std::filesystem::path> possibleOutputs(const std::filesystem::path& out,
                                                   const ConvertOptions& options);

}  // namespace vellum
