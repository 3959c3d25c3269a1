/*
 * Writes a folder of PNGs and HTML pages showing stored maps, and clears out files that an earlier
 * run left behind. Posters and maps are first put in the order they were made; then the pictures
 * are written, since the pages need to know which ones exist. The hanging sheets follow, then the
 * index, and stale files are removed last. One PngWriter serves both the posters and the full
 * list, so a map in both is handled once.
 */
#include "gallery.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "formats/atomic_file.h"
#include "gallery_page.h"
#include "imaging/face_png.h"
#include "map_order.h"
#include "stored_faces.h"

namespace vellum::hostapp {
namespace {

constexpr int kShownScale = 3;  // 128 * 3 = 384 pixels a side

// Writes each map's PNG once and remembers whether it could be.
class PngWriter {
 public:
  PngWriter(const LevelStorage& storage, const std::filesystem::path& dir, std::ostream& messages)
      : storage_(storage), dir_(dir), messages_(messages) {}

  // Whether dir/map_<mapId>.png holds the map's face; reports a failure once.
  bool written(std::int64_t mapId) {
    // The entry goes in as false before any work, and a later call for the same number returns the
    // remembered answer. A map that fails is thus reported and counted once, however many tiles
    // show it.
    auto [entry, fresh] = written_.emplace(mapId, false);
    if (!fresh) return entry->second;
    Result<FaceBytes> face = readStoredFace(storage_, mapId);
    Status status =
        face.ok() ? writeFacePng(*face, dir_ / pngFileName(mapId), kShownScale) : face.status();
    if (!status.ok()) {
      messages_ << "gallery: map " << mapId << " left out: " << status.message() << '\n';
      ++failures_;
    }
    entry->second = status.ok();
    return entry->second;
  }

  std::size_t failures() const { return failures_; }

 private:
  // Storage and messages are held by reference and must outlive the writer.
  const LevelStorage& storage_;
  std::filesystem::path dir_;
  std::ostream& messages_;
  std::map<std::int64_t, bool> written_;
  std::size_t failures_ = 0;
};

Status writeText(const std::filesystem::path& path, const std::string& text) {
  return writeFileAtomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The number in `name` when it is exactly `prefix` + a decimal number + `suffix` as this
// gallery writes it (no sign but '-', no leading zeros).
std::optional<std::int64_t> numberInOwnName(const std::string& name, const std::string& prefix,
                                            const std::string& suffix) {
  // The strict length test leaves at least one character for the number and keeps prefix and
  // suffix from overlapping.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return std::nullopt;
  }
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size() - suffix.size();
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(first, last, number);
  // A number that overflows 64 bits, or that has other text after it, is not a name of the
  // gallery's.
  if (error != std::errc() || end != last) return std::nullopt;
  // Writing the number back must give the same text, which rules out "map_007.png" and
  // "map_-0.png".
  if (std::string(first, last) != std::to_string(number)) return std::nullopt;
  return number;
}

// Whether `name` in the gallery's folder is a file of its own that the gallery just written no
// longer refers to.
bool isStale(const std::string& name, const std::set<std::int64_t>& stored, std::size_t sheets) {
  // Goes by the stored numbers, not by which pictures succeeded: an earlier PNG of a stored map
  // stays even if its face could not be read this time.
  if (const auto map = numberInOwnName(name, "map_", ".png")) return !stored.contains(*map);
  if (const auto sheet = numberInOwnName(name, "poster_", ".html")) {
    // Sheets count from 1, so with 2 sheets poster_3.html is stale and poster_0.html is left
    // alone. Testing for at least 1 first keeps a negative number from turning into a huge
    // unsigned one.
    return *sheet >= 1 && static_cast<std::uint64_t>(*sheet) > sheets;
  }
  return false;
}

// Removes the stale regular files of dir (see isStale), counting them into `result`.
void removeStaleFiles(const std::filesystem::path& dir, const std::set<std::int64_t>& stored,
                      std::size_t sheets, GalleryResult& result, std::ostream& messages) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) {
    messages << "gallery: cannot list " << dir.string()
             << " to remove pictures of deleted maps: " << error.message() << '\n';
    ++result.notRemoved;
    return;
  }
  // If increment() fails, the iterator becomes the end iterator, so the loop stops and the check
  // after it reports the error.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    if (!isStale(entry.path().filename().string(), stored, sheets)) continue;
    std::error_code typeError;
    // symlink_status() does not follow links, so a link bearing one of these names is kept, as is
    // a folder or an entry whose type cannot be read.
    if (entry.symlink_status(typeError).type() != std::filesystem::file_type::regular) continue;
    std::error_code removeError;
    // remove() returns false without an error when the file is already gone; that changes neither
    // count.
    if (std::filesystem::remove(entry.path(), removeError)) {
      ++result.removed;
    } else if (removeError) {
      messages << "gallery: cannot remove " << entry.path().string()
               << ", which no longer belongs to the gallery: " << removeError.message() << '\n';
      ++result.notRemoved;
    }
  }
  if (error) {
    messages << "gallery: cannot list " << dir.string() << ": " << error.message() << '\n';
    ++result.notRemoved;
  }
}

// The earliest made of the poster's maps (any number for a poster of none).
std::int64_t earliestMap(const PosterLayout& layout) {
  const auto earliest = std::min_element(
      layout.cells.begin(), layout.cells.end(),
      [](const PosterCell& a, const PosterCell& b) { return madeEarlier(a.mapId, b.mapId); });
  return earliest == layout.cells.end() ? 0 : earliest->mapId;
}

}  // namespace

GalleryResult writeGallery(const LevelStorage& storage, const std::vector<std::int64_t>& mapIds,
                           const std::vector<GalleryPoster>& posters,
                           const std::filesystem::path& dir, std::ostream& messages) {
  // written stays false on each early return, which is how a caller recognises failure.
  GalleryResult result;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    messages << "gallery: cannot create " << dir.string() << ": " << error.message() << '\n';
    return result;
  }
  // The set drops duplicate numbers and later answers whether a file's map is still stored.
  const std::set<std::int64_t> stored(mapIds.begin(), mapIds.end());
  std::vector<std::int64_t> madeOrder(stored.begin(), stored.end());
  std::sort(madeOrder.begin(), madeOrder.end(), madeEarlier);
  std::vector<const GalleryPoster*> posterOrder;
  posterOrder.reserve(posters.size());
  for (const GalleryPoster& poster : posters) posterOrder.push_back(&poster);
  // Sorts pointers, so the caller's posters are neither copied nor moved. Posters whose earliest
  // maps tie keep the order in which they were given.
  std::stable_sort(posterOrder.begin(), posterOrder.end(),
                   [](const GalleryPoster* a, const GalleryPoster* b) {
                     return madeEarlier(earliestMap(a->layout), earliestMap(b->layout));
                   });

  PngWriter pngs(storage, dir, messages);
  std::vector<ShownPoster> shownPosters;
  shownPosters.reserve(posterOrder.size());
  for (const GalleryPoster* poster : posterOrder) {
    ShownPoster& shown = shownPosters.emplace_back();
    shown.name = poster->name;
    shown.columns = poster->layout.columns;
    shown.rows = poster->layout.rows;
    // The new element is already counted, so the first poster gets number 1.
    shown.sheetFile = hangingSheetFileName(shownPosters.size());
    for (const PosterCell& cell : poster->layout.cells) {
      // Asking here is what writes the picture. A poster may name a map that is not in mapIds; if
      // its face cannot be read, its tile is marked as not pictured.
      shown.tiles.push_back({cell.mapId, cell.row, cell.column, pngs.written(cell.mapId)});
    }
  }
  // A map's poster is the first on the page that holds it.
  std::map<std::int64_t, ShownMap> places;
  // The places keep pointers into shownPosters, so that vector must not grow or be reordered from
  // here until the index page is built. emplace() leaves an existing entry alone, which makes the
  // first poster win.
  for (const ShownPoster& poster : shownPosters) {
    for (const ShownTile& tile : poster.tiles) {
      places.emplace(tile.mapId, ShownMap{tile.mapId, &poster, tile.row, tile.column});
    }
  }
  std::vector<ShownMap> shownMaps;
  for (std::int64_t mapId : madeOrder) {
    if (!pngs.written(mapId)) continue;
    const auto place = places.find(mapId);
    shownMaps.push_back(place == places.end() ? ShownMap{mapId} : place->second);
  }
  result.shown = shownMaps.size();
  // Counts failed maps that only a poster names as well, so shown and skipped need not add up to
  // the number of stored maps.
  result.skipped = pngs.failures();

  // Sheets come before the index that links to them; if one fails, an existing index is left as it
  // was.
  for (const ShownPoster& poster : shownPosters) {
    Status written = writeText(dir / poster.sheetFile, hangingSheetPage(poster));
    if (!written.ok()) {
      messages << "gallery: " << written.message() << '\n';
      return result;
    }
  }
  // Set before the write, so a filled path does not show that the page exists; written does.
  result.indexPath = dir / "index.html";
  Status written = writeText(result.indexPath,
                             galleryPage(storage.worldDir().string(), shownPosters, shownMaps));
  if (!written.ok()) {
    messages << "gallery: " << written.message() << '\n';
    return result;
  }
  result.written = true;
  // Runs only once the new index is in place, since until then an older index may still show these
  // files. A failed removal is counted but leaves written true.
  removeStaleFiles(dir, stored, shownPosters.size(), result, messages);
  return result;
}

}  // namespace vellum::hostapp
