/*
 * Turns one picture file into map faces and prepares them as output files. convertToFaces opens
 * the picture, checks its pixel count and memory need against the limits, fits it to the grid's
 * size in pixels and cuts it into faces. stagePicture then places those faces in a FileBatch,
 * either as a poster with a manifest or as a single file. Nothing is committed until the caller
 * says so: convertPicture commits at once, while a batch can stage many pictures and commit them
 * together. Both steps must get the same options, because the grid settings steer each of them.
 */
#include "convert_picture.h"

#include <optional>
#include <string>
#include <vector>

#include "formats/atomic_file.h"
#include "formats/poster_manifest.h"
#include "imaging/decode.h"
#include "imaging/decode_memory.h"
#include "imaging/face.h"
#include "output_names.h"
#include "picture_module.h"
#include "picture_source.h"
#include "printable_text.h"

namespace vellum {
namespace {

// The limit is inclusive. Both sides are widened to 64 bits before multiplying, so large declared
// dimensions cannot overflow int.
Status checkPixelCount(const std::filesystem::path& input, const PictureSize& size,
                       const ConvertOptions& options) {
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
  if (pixels <= options.maxPixels) return Status();
  return Status::error("cannot read picture " + input.string() + ": it declares " +
                       std::to_string(size.width) + " x " + std::to_string(size.height) + " = " +
                       std::to_string(pixels) + " pixels, more than the limit of " +
                       std::to_string(options.maxPixels) + " (raise it with --max-pixels)");
}

// "1,234" for 1234.
std::string withCommas(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so the positions still to be visited do not shift: 1234567 becomes
  // 1234,567 and then 1,234,567. Stopping at 3 keeps a leading comma off numbers such as 123456.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

Status checkMemory(const std::filesystem::path& input, const PictureSource& picture,
                   std::uint64_t needed, const ConvertOptions& options) {
  if (kProgramBaseBytes + needed <= options.maxMemory) return Status();
  const DecoderMemory& memory = picture.size().memory;
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  return Status::error("cannot read picture " + input.string() + ": decoding it (" + memory.kind +
                       " of " + std::to_string(memory.storedWidth) + " x " +
                       std::to_string(memory.storedHeight) + " pixels) takes about " +
                       withCommas((kProgramBaseBytes + needed + kMiB - 1) / kMiB) +
                       " MiB, more than the " + withCommas(options.maxMemory / kMiB) +
                       " MiB a picture may take (raise it with --max-memory)");
}

std::string manifestFor(const std::filesystem::path& input, const std::filesystem::path& base,
                        Grid grid) {
  PosterLayout layout{.source = printableText(input.string()),
                      .columns = grid.columns,
                      .rows = grid.rows,
                      .cells = {}};
  // Cells are listed row by row, each with its bare file name, without the folder.
  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      layout.cells.push_back(
          {.file = posterFacePath(base, row, column).filename(), .row = row, .column = column});
    }
  }
  return posterManifestText(layout);
}

// A view, not a copy: `text` must outlive the span and stay unchanged meanwhile.
std::span<const std::uint8_t> asBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Composes every pixel over `background`'s colour, making it opaque.
void flattenOnto(RgbaPicture& picture, Rgba background) {
  const int back[3] = {background.r, background.g, background.b};
  for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
    const int alpha = picture.rgba[i + 3];
    for (int channel = 0; channel < 3; ++channel) {
      const int value = picture.rgba[i + channel] * alpha + back[channel] * (255 - alpha);
      // Adding 127 rounds to the nearest value instead of down: 201 at alpha 128 over black is
      // 25728 / 255 = 100.9, stored as 101. The sum is at most 65025 + 127, so the result stays
      // within 255.
      picture.rgba[i + channel] = static_cast<std::uint8_t>((value + 127) / 255);
    }
    picture.rgba[i + 3] = 255;
  }
}

Result<FileBatch> stagePoster(const std::filesystem::path& input, const std::filesystem::path& out,
                              const ConvertedPicture& picture) {
  const Grid grid = picture.grid;
  const std::filesystem::path base = posterBase(out);
  FileBatch batch;
  const std::string manifest = manifestFor(input, base, grid);
  if (Status status = batch.stage(posterManifestPath(base), asBytes(manifest)); !status.ok()) {
    return status;
  }
  // Walks the largest grid rather than this picture's, so that faces left by an earlier, larger
  // poster of the same base are dropped on commit: a 2 x 2 poster replacing a 3 x 3 one marks the
  // five surplus faces for removal.
  for (int row = 0; row < kMaxGridSide; ++row) {
    for (int column = 0; column < kMaxGridSide; ++column) {
      const std::filesystem::path path = posterFacePath(base, row, column);
      if (row >= grid.rows || column >= grid.columns) {
        batch.removeOnCommit(path);
        continue;
      }
      // Faces are stored row by row: in a grid 3 columns wide, row 1, column 2 is face 1 * 3 + 2 =
      // 5.
      const FaceBytes& bytes =
          picture.faces[static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.columns) +
                        static_cast<std::size_t>(column)];
      if (Status status = batch.stage(path, bytes); !status.ok()) return status;
    }
  }
  return batch;
}

}  // namespace

Result<ConvertedPicture> convertToFaces(const std::filesystem::path& input,
                                        const ConvertOptions& options) {
  Result<PictureSource> picture = PictureSource::open(input, options.decoding);
  if (!picture.ok()) return picture.status();
  const PictureSize* size = &picture->size();
  if (Status allowed = checkPixelCount(input, *size, options); !allowed.ok()) return allowed;
  // autoGrid wins over an explicit grid; possibleOutputs follows the same precedence.
  const Grid grid =
      options.autoGrid ? autoGrid(size->width, size->height) : options.grid.value_or(Grid{});
  FitOptions fit;
  fit.width = kFaceSide * grid.columns;
  fit.height = kFaceSide * grid.rows;
  fit.mode = options.fit;
  fit.background = options.background;
  fit.enlarge = !options.autoGrid;
  fit.decoding = options.decoding;
  const std::uint64_t needed = picture->memoryNeeded(fit);
  if (Status allowed = checkMemory(input, *picture, needed, options); !allowed.ok()) {
    return allowed;
  }
  // The share is taken only once the picture has passed its own limit, and is given back straight
  // after fitting, whether or not that succeeded, so other pictures need not wait while this one
  // is cut.
  std::optional<MemoryBudget::Share> share;
  if (options.budget != nullptr) share.emplace(options.budget->take(needed));
  Result<RgbaPicture> fitted = picture->fit(fit);
  share.reset();
  if (!fitted.ok()) return fitted.status();
  if (size->frames > 1 && options.notice) {
    // Frames count from zero in the options but from one in the message, so frame 0 is reported as
    // frame 1.
    options.notice(input.string() + " has " + std::to_string(size->frames) +
                   " frames or pages; converted frame " +
                   std::to_string(options.decoding.frame + 1) + " (choose another with --frame)");
  }
  if (options.noAlpha) flattenOnto(*fitted, options.background);
  Result<std::vector<FaceBytes>> faces = cutFaces(*fitted, grid);
  if (!faces.ok()) return faces.status();
  return ConvertedPicture{grid, std::move(*faces)};
}

Result<FileBatch> stagePicture(const std::filesystem::path& input, const std::filesystem::path& out,
                               const ConvertedPicture& picture, const ConvertOptions& options) {
  // Decided by the options, not by the grid's size: an explicit 1 x 1 grid still makes a poster,
  // and a poster's faces are staged as they are, whatever options.output says.
  if (options.grid.has_value() || options.autoGrid) return stagePoster(input, out, picture);
  FileBatch batch;
  if (options.output == OutputKind::kPng) {
    Result<const PictureModuleOperations*> module = pictureModule();
    if (!module.ok()) {
      return Status::error("cannot write " + out.string() + ": " + module.status().message());
    }
    Result<std::vector<std::uint8_t>> png = (*module)->encodeFacePng(picture.faces.front(), 1);
    if (!png.ok())
      return Status::error("cannot write " + out.string() + ": " + png.status().message());
    if (Status status = batch.stage(out, *png); !status.ok()) return status;
    return batch;
  }
  if (Status status = batch.stage(out, picture.faces.front()); !status.ok()) return status;
  return batch;
}

Status convertPicture(const std::filesystem::path& input, const std::filesystem::path& out,
                      const ConvertOptions& options) {
  Result<ConvertedPicture> picture = convertToFaces(input, options);
  if (!picture.ok()) return picture.status();
  Result<FileBatch> files = stagePicture(input, out, *picture, options);
  if (!files.ok()) return files.status();
  return files->commit();
}

std::vector<std::filesystem::path> possibleOutputs(const std::filesystem::path& out,
                                                   const ConvertOptions& options) {
  if (!options.grid && !options.autoGrid) return {out};
  const std::filesystem::path base = posterBase(out);
  // The grid autoGrid will choose depends on the picture's size, unknown here, so every face of
  // the largest grid is listed. This lets a batch check name lengths before converting anything.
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
