/*
 * Turns a poster's layout into the JSON text of its two manifests and back, and derives the names
 * of the files that go with them. Both readers go through readLayout(), which loads the capped
 * text, checks the grid and its entries, and leaves to a callback the one field that differs: a
 * face's file or a map's number. Both writers build their JSON from the layout's cells in order
 * and pass it to manifestText(), so the two share one format. The grid and its places are checked
 * on reading, not on writing.
 */
#include "poster_manifest.h"

#include <cstring>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "atomic_file.h"
#include "capped_file.h"
#include "poster_limits.h"

namespace vellum {
namespace {

// The whole regular file at `path`, at most kMaxManifestBytes, up to the size it had when it
// was opened.
Result<std::string> readSmallFile(const std::filesystem::path& path, std::string_view shownName) {
  const std::string context = "cannot read " + std::string(shownName) + ": ";
  CappedFile file = readCappedFile(path, kMaxManifestBytes, CappedRead::kSizeSeen);
  // The move is spelled out because a member of a local is not moved from implicitly on return.
  if (file.ok()) return std::move(file.bytes);
  // The first two faults carry no errno, so they get words of their own; the other three break out
  // to the strerror() line below.
  switch (file.error->fault) {
    case CappedFileFault::kNotRegular:
      return Status::error(context + "not a regular file");
    case CappedFileFault::kTooLarge:
      return Status::error(context + "larger than a manifest can be");
    case CappedFileFault::kOpen:
    case CappedFileFault::kStat:
    case CappedFileFault::kRead:
      break;
  }
  return Status::error(context + std::strerror(file.error->error));
}

// `json` as indented text ending in a newline; bytes of strings that are not UTF-8 become
// U+FFFD.
std::string manifestText(const nlohmann::json& json) {
  // The library's default handler throws on bytes that are not UTF-8; replacing them lets a
  // manifest with such a name still be written.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool isSide(const nlohmann::json& value) {
  // The type is tested first, as get() throws on a string, and 2.0 is not an integer here.
  // Comparing at 64 bits matters: 4294967297 cut down to 32 bits would be 1 and pass as a side.
  return value.is_number_integer() && value.get<std::int64_t>() >= 1 &&
         value.get<std::int64_t>() <= kMaxGridSide;
}

// Reads the grid and the list under `listName`, each entry read by `readCell` (which returns
// false for a bad entry); checks that every place is listed once.
template <class ReadCell>
Result<PosterLayout> readLayout(const std::filesystem::path& path, std::string_view shownName,
                                const char* listName, ReadCell readCell) {
  Result<std::string> text = readSmallFile(path, shownName);
  if (!text.ok()) return text.status();
  // Without exceptions a syntax error yields a discarded value. That is not an object, so
  // malformed text ends in the same message as JSON of the wrong shape.
  const nlohmann::json json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  const std::string context = std::string(shownName) + ": ";
  // Each contains() must come before the matching [], because looking up an absent key in a const
  // json is undefined.
  if (!json.is_object() || !json.contains("columns") || !json.contains("rows") ||
      !isSide(json["columns"]) || !isSide(json["rows"]) || !json.contains(listName) ||
      !json[listName].is_array()) {
    return Status::error(context +
                         "not a poster manifest (expected \"columns\" and \"rows\" of 1 to " +
                         std::to_string(kMaxGridSide) + " and a \"" + listName + "\" list)");
  }
  PosterLayout layout;
  layout.columns = json["columns"].get<int>();
  layout.rows = json["rows"].get<int>();
  // A source that is absent or not a string is no error; the layout's source then stays empty.
  if (json.contains("source") && json["source"].is_string()) layout.source = json["source"];
  std::set<std::pair<int, int>> seen;
  for (const nlohmann::json& entry : json[listName]) {
    PosterCell cell;
    // readCell runs last, once the entry is known to be an object with an integer row and column.
    // It fills in just its own field of the cell; the place is set further down, after the range
    // check.
    if (!entry.is_object() || !entry.contains("row") || !entry.contains("column") ||
        !entry["row"].is_number_integer() || !entry["column"].is_number_integer() ||
        !readCell(entry, &cell)) {
      return Status::error(context + "a bad entry in \"" + listName + "\": " + entry.dump());
    }
    // Kept at 64 bits until the range is checked: a row of 4294967296 narrowed to int first would
    // become 0 and look valid.
    const std::int64_t row = entry["row"].get<std::int64_t>();
    const std::int64_t column = entry["column"].get<std::int64_t>();
    if (row < 0 || row >= layout.rows || column < 0 || column >= layout.columns) {
      return Status::error(context + "row " + std::to_string(row) + ", column " +
                           std::to_string(column) + " is outside the " +
                           std::to_string(layout.columns) + " x " + std::to_string(layout.rows) +
                           " grid");
    }
    cell.row = static_cast<int>(row);
    cell.column = static_cast<int>(column);
    // insert() reports false when the place is already in the set, whatever file or map the two
    // entries name.
    if (!seen.insert({cell.row, cell.column}).second) {
      return Status::error(context + "row " + std::to_string(row) + ", column " +
                           std::to_string(column) + " is listed twice");
    }
    layout.cells.push_back(std::move(cell));
  }
  // The cells are by now inside the grid and distinct, so an equal count proves that no place is
  // missing. A grid of 3 columns and 2 rows needs 6; with 5 entries the error says 5 of 6. The
  // sides are at most 8, so the product cannot overflow.
  if (layout.cells.size() != static_cast<std::size_t>(layout.columns) * layout.rows) {
    return Status::error(context + "lists " + std::to_string(layout.cells.size()) +
                         " of the grid's " + std::to_string(layout.columns * layout.rows) +
                         " places");
  }
  return layout;
}

}  // namespace

Result<PosterLayout> readPosterManifest(const std::filesystem::path& path,
                                        std::string_view shownName) {
  const std::filesystem::path folder = path.parent_path();
  return readLayout(path, shownName, "faces", [&](const nlohmann::json& entry, PosterCell* cell) {
    if (!entry.contains("file") || !entry["file"].is_string()) return false;
    const std::string file = entry["file"];
    // A JSON string can hold a NUL through an escape, and a path handed to the system as a C
    // string would end there and name another file.
    if (file.empty() || file.find('\0') != std::string::npos) return false;
    // With the manifest at "out/cat.json", "cat-0-1.bin" becomes "out/cat-0-1.bin". A manifest
    // path without a folder leaves the name as it is.
    cell->file = folder / file;
    return true;
  });
}

Result<PosterLayout> readMapsManifest(const std::filesystem::path& path,
                                      std::string_view shownName) {
  return readLayout(path, shownName, "maps", [](const nlohmann::json& entry, PosterCell* cell) {
    if (!entry.contains("map") || !entry["map"].is_number_integer()) return false;
    // The parser stores non-negative integers as unsigned, so 9223372036854775808 arrives here
    // intact and would turn negative when read as signed.
    if (entry["map"].is_number_unsigned() && entry["map"].get<std::uint64_t>() > INT64_MAX) {
      return false;
    }
    cell->mapId = entry["map"].get<std::int64_t>();
    return true;
  });
}

std::filesystem::path posterManifestPath(const std::filesystem::path& base) {
  std::filesystem::path path = base;
  // Appending keeps dots in the base: "a.b" gives "a.b.json", where replace_extension() would drop
  // the ".b".
  path += ".json";
  return path;
}

std::filesystem::path posterFacePath(const std::filesystem::path& base, int row, int column) {
  std::filesystem::path path = base;
  path += "-" + std::to_string(row) + "-" + std::to_string(column) + ".bin";
  return path;
}

std::filesystem::path mapsManifestPath(const std::filesystem::path& posterManifest) {
  std::filesystem::path path = posterManifest;
  // "wall.json" is first cut to "wall", giving "wall.maps.json"; "wall.txt" is kept whole and
  // gives "wall.txt.maps.json".
  if (path.extension() == ".json") path.replace_extension();
  path += ".maps.json";
  return path;
}

std::string posterManifestText(const PosterLayout& layout) {
  // Started as an array, so a layout without cells is written as [] and not as null.
  nlohmann::json faces = nlohmann::json::array();
  for (const PosterCell& cell : layout.cells) {
    faces.push_back({{"file", cell.file.string()}, {"row", cell.row}, {"column", cell.column}});
  }
  // The library's default object sorts its keys, so the text lists them alphabetically and not in
  // the order given here.
  return manifestText({{"source", layout.source},
                       {"columns", layout.columns},
                       {"rows", layout.rows},
                       {"faces", std::move(faces)}});
}

Status writeMapsManifest(const std::filesystem::path& path, const std::filesystem::path& poster,
                         const PosterLayout& layout) {
  nlohmann::json maps = nlohmann::json::array();
  for (const PosterCell& cell : layout.cells) {
    maps.push_back({{"map", cell.mapId}, {"row", cell.row}, {"column", cell.column}});
  }
  // Just the poster manifest's file name is recorded, without its folder; readLayout() does not
  // look at this field.
  const nlohmann::json json = {{"poster", poster.filename().string()},
                               {"source", layout.source},
                               {"columns", layout.columns},
                               {"rows", layout.rows},
                               {"maps", std::move(maps)}};
  // Named because the span below points into it: the text has to live until the write returns.
  const std::string text = manifestText(json);
  return writeFileAtomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace vellum
