/*
 * Builds and reads a poster's JSON manifests and derives the file names that go with them. Both
 * readers go through one template that loads a size-capped file, parses it and checks the grid,
 * while a callback passed by each reader extracts what is particular to its list: a face's file or
 * a map number. The writers build a JSON value from the layout and share one formatter. A face
 * name that is not printable UTF-8 travels twice, as readable text and as hex, and the reader
 * prefers the hex, so the two directions have to change together.
 */
#include "poster_manifest.h"

#include <charconv>
#include <cstring>
#include <optional>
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
  // A file that grows while it is read is cut at the size seen on opening. The grid and count
  // checks in readLayout() then judge whatever text came back.
  CappedFile file = readCappedFile(path, kMaxManifestBytes, CappedRead::kSizeSeen);
  if (file.ok()) return std::move(file.bytes);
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
  // Just the three faults that carry an errno get here; the two above have their own wording
  // because their `error` stays 0.
  return Status::error(context + std::strerror(file.error->error));
}

// `json` as indented text ending in a newline; bytes of strings that are not UTF-8 become
// U+FFFD.
std::string manifestText(const nlohmann::json& json) {
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The length of the valid UTF-8 sequence of a printable character at the start of text, or 0
// (an invalid, overlong or cut-short sequence, a surrogate, an ASCII control character).
std::size_t printableLength(std::string_view text) {
  // The cast matters where char is signed: 0xE2 would otherwise be negative and fail the
  // comparisons and masks below.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  // Needs a non-empty text, which the loop in shownName() ensures.
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  std::uint32_t point = 0;
  // The lead byte's top bits give the length, and its remaining bits start the code point.
  // `minimum` is the smallest code point that needs that length, used below to refuse overlong
  // forms.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, point = lead & 0x1FU;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, point = lead & 0x0FU;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, point = lead & 0x07U;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. For E2 82 AC, point goes from 0x2 to 0x82 to 0x20AC,
    // which is at least 0x800, so the length is 3.
    point = (point << 6) | (byte(i) & 0x3FU);
  }
  // C0 AF decodes to 0x2F, below the 0x80 minimum for two bytes, and is refused as overlong.
  if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

// name as a person reads it: each byte outside printable UTF-8 as "\xHH" (as vellum-convert
// shows names).
std::string shownName(std::string_view name) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  while (!name.empty()) {
    if (const std::size_t length = printableLength(name); length != 0) {
      shown.append(name.substr(0, length));
      name.remove_prefix(length);
      continue;
    }
    // Only one byte is escaped before trying again, so valid characters right after a bad byte
    // still show as themselves.
    const auto byte = static_cast<std::uint8_t>(name[0]);
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0x0F];
    name.remove_prefix(1);
  }
  return shown;
}

// Two lowercase digits a byte, high half first; bytesOfHex() turns the result back into the same
// bytes.
std::string hexOf(std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0F];
  }
  return hex;
}

// The bytes hex (two digits a byte, either case) stands for; nothing when it is not such text.
std::optional<std::string> bytesOfHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // from_chars stops at the first character it cannot use: "4g" yields 4 but ends one short, and
    // comparing `end` is what refuses it.
    if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// A face's entry of a poster manifest: "file" as shown, and "fileBytes" (the name's bytes in
// hex) when showing it changed it, so that any name reads back exactly.
nlohmann::json faceEntry(const PosterCell& cell) {
  const std::string name = cell.file.string();
  const std::string shown = shownName(name);
  nlohmann::json entry = {{"file", shown}, {"row", cell.row}, {"column", cell.column}};
  // The name bytes 61 FF are shown as a\xFF and get "fileBytes" "61ff". A name that really
  // contains a backslash and "xFF" as text is shown unchanged and gets no "fileBytes", so the two
  // stay distinct.
  if (shown != name) entry["fileBytes"] = hexOf(name);
  return entry;
}

// The integer test comes first because get() would truncate 2.5 to 2. An unsigned value above
// INT64_MAX converts to a negative one and fails the lower bound.
bool isSide(const nlohmann::json& value) {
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
  // Without exceptions, malformed text gives a discarded value that is not an object, so it ends
  // in the same error as JSON of the wrong shape.
  const nlohmann::json json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  const std::string context = std::string(shownName) + ": ";
  // Each contains() has to precede its lookup: operator[] on a const json must not be given a
  // missing key.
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
  if (json.contains("source") && json["source"].is_string()) layout.source = json["source"];
  std::set<std::pair<int, int>> seen;
  for (const nlohmann::json& entry : json[listName]) {
    PosterCell cell;
    if (!entry.is_object() || !entry.contains("row") || !entry.contains("column") ||
        !entry["row"].is_number_integer() || !entry["column"].is_number_integer() ||
        !readCell(entry, &cell)) {
      return Status::error(context + "a bad entry in \"" + listName + "\": " + entry.dump());
    }
    // Compared as 64-bit values before narrowing; cast to int first, 4294967296 would become 0 and
    // pass as a valid row.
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
    // insert() reports false when the pair is already in the set.
    if (!seen.insert({cell.row, cell.column}).second) {
      return Status::error(context + "row " + std::to_string(row) + ", column " +
                           std::to_string(column) + " is listed twice");
    }
    layout.cells.push_back(std::move(cell));
  }
  // With each entry inside the grid and none repeated, a matching count proves that no place is
  // missing: a 3 x 2 grid needs exactly 6 entries.
  if (layout.cells.size() != static_cast<std::size_t>(layout.columns) * layout.rows) {
    return Status::error(context + "lists " + std::to_string(layout.cells.size()) +
                         " of the grid's " + std::to_string(layout.columns * layout.rows) +
                         " places");
  }
  return layout;
}

}  // namespace

// The callback fills in just the file; readLayout() sets row and column afterwards, once they are
// checked.
Result<PosterLayout> readPosterManifest(const std::filesystem::path& path,
                                        std::string_view shownName) {
  const std::filesystem::path folder = path.parent_path();
  return readLayout(path, shownName, "faces", [&](const nlohmann::json& entry, PosterCell* cell) {
    if (!entry.contains("file") || !entry["file"].is_string()) return false;
    std::string file = entry["file"];
    if (entry.contains("fileBytes")) {
      const std::optional<std::string> bytes =
          entry["fileBytes"].is_string() ? bytesOfHex(entry["fileBytes"]) : std::nullopt;
      // Bad hex refuses the entry rather than falling back to "file", which may be only the
      // escaped form of the name.
      if (!bytes) return false;
      file = *bytes;
    }
    // An empty name would resolve to the folder itself, and a NUL would end the name early when it
    // is passed to the system as a C string.
    if (file.empty() || file.find('\0') != std::string::npos) return false;
    cell->file = folder / file;
    return true;
  });
}

Result<PosterLayout> readMapsManifest(const std::filesystem::path& path,
                                      std::string_view shownName) {
  return readLayout(path, shownName, "maps", [](const nlohmann::json& entry, PosterCell* cell) {
    if (!entry.contains("map") || !entry["map"].is_number_integer()) return false;
    // Without this test 9223372036854775808 would convert to a negative map number instead of
    // being refused.
    if (entry["map"].is_number_unsigned() && entry["map"].get<std::uint64_t>() > INT64_MAX) {
      return false;
    }
    cell->mapId = entry["map"].get<std::int64_t>();
    return true;
  });
}

std::filesystem::path posterManifestPath(const std::filesystem::path& base) {
  // Appending, unlike replace_extension(), keeps a dot in the base: "trip.v2" gives
  // "trip.v2.json".
  std::filesystem::path path = base;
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
  // "wall.json" becomes "wall" and then "wall.maps.json", while "wall.txt" becomes
  // "wall.txt.maps.json".
  if (path.extension() == ".json") path.replace_extension();
  path += ".maps.json";
  return path;
}

std::string posterManifestText(const PosterLayout& layout) {
  nlohmann::json faces = nlohmann::json::array();
  for (const PosterCell& cell : layout.cells) faces.push_back(faceEntry(cell));
  // nlohmann::json sorts object keys, so the text has columns, faces, rows, source, whatever the
  // order here.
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
  const nlohmann::json json = {{"poster", poster.filename().string()},
                               {"source", layout.source},
                               {"columns", layout.columns},
                               {"rows", layout.rows},
                               {"maps", std::move(maps)}};
  // The span below points into this string, so it has to outlive the call.
  const std::string text = manifestText(json);
  return writeFileAtomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace vellum
