#include "gallery.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "imaging/atomic_file.h"
#include "imaging/face_png.h"
#include "stored_faces.h"

namespace vellum::hostapp {
namespace {

constexpr int kShownScale = 3;  // 128 * 3 = 384 pixels a side
constexpr int kShownSide = 128 * kShownScale;
constexpr int kPosterWidth = 2 * kShownSide;  // A poster's longer side on the page, at most

constexpr const char* kPageStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Vellum maps</title>
<style>
body { font-family: sans-serif; background: #20242a; color: #eee; margin: 2em; }
.maps { display: flex; flex-wrap: wrap; gap: 1.5em; }
figure { margin: 0; background: repeating-conic-gradient(#555 0 25%, #777 0 50%) 0 0 / 16px 16px; }
figure img { display: block; width: 384px; height: 384px; image-rendering: pixelated; }
figcaption { background: #20242a; padding: 0.4em 0; font-size: 1.1em; }
.poster { margin: 0 0 2.5em 0; }
.poster-grid { display: grid; gap: 0; width: max-content;
  background: repeating-conic-gradient(#555 0 25%, #777 0 50%) 0 0 / 16px 16px; }
.poster-grid img { display: block; image-rendering: pixelated; }
</style>
</head>
<body>
<h1>Vellum maps</h1>
)";

std::string fileNameFor(std::int64_t mapId) { return "map_" + std::to_string(mapId) + ".png"; }

std::string escapeHtml(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Writes each map's PNG once and remembers whether it could be.
class PngWriter {
 public:
  PngWriter(const LevelStorage& storage, const std::filesystem::path& dir, std::ostream& messages)
      : storage_(storage), dir_(dir), messages_(messages) {}

  // Whether dir/map_<mapId>.png holds the map's face; reports a failure once.
  bool written(std::int64_t mapId) {
    auto [entry, fresh] = written_.emplace(mapId, false);
    if (!fresh) return entry->second;
    std::string why;
    std::optional<Face> face = readStoredFace(storage_, mapId, &why);
    Status status =
        face ? writeFacePng(*face, dir_ / fileNameFor(mapId), kShownScale) : Status::error(why);
    if (!status.ok()) {
      messages_ << "gallery: map " << mapId << " left out: " << status.message() << '\n';
      ++failures_;
    }
    entry->second = status.ok();
    return entry->second;
  }

  std::size_t failures() const { return failures_; }

 private:
  const LevelStorage& storage_;
  std::filesystem::path dir_;
  std::ostream& messages_;
  std::map<std::int64_t, bool> written_;
  std::size_t failures_ = 0;
};

std::string posterSection(const GalleryPoster& poster, PngWriter& pngs) {
  const PosterLayout& layout = poster.layout;
  const int side = std::min(kShownSide, kPosterWidth / std::max(layout.columns, layout.rows));
  const std::string px = std::to_string(side) + "px";
  std::string html = "<section class=\"poster\">\n<h2>" + escapeHtml(poster.name) + " (" +
                     std::to_string(layout.columns) + " × " + std::to_string(layout.rows) +
                     " maps)</h2>\n";
  html += "<div class=\"poster-grid\" style=\"grid-template-columns: repeat(" +
          std::to_string(layout.columns) + ", " + px + "); grid-template-rows: repeat(" +
          std::to_string(layout.rows) + ", " + px + ")\">\n";
  for (const PosterCell& cell : layout.cells) {
    if (!pngs.written(cell.mapId)) continue;
    const std::string number = std::to_string(cell.mapId);
    html += "<img src=\"" + fileNameFor(cell.mapId) + "\" alt=\"map " + number + ", row " +
            std::to_string(cell.row) + ", column " + std::to_string(cell.column) +
            "\" title=\"map " + number + "\" width=\"" + std::to_string(side) + "\" height=\"" +
            std::to_string(side) + "\" style=\"grid-row: " + std::to_string(cell.row + 1) +
            "; grid-column: " + std::to_string(cell.column + 1) + "\">\n";
  }
  html += "</div>\n</section>\n";
  return html;
}

}  // namespace

GalleryResult writeGallery(const LevelStorage& storage, const std::vector<std::int64_t>& mapIds,
                           const std::vector<GalleryPoster>& posters,
                           const std::filesystem::path& dir, std::ostream& messages) {
  GalleryResult result;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    messages << "gallery: cannot create " << dir.string() << ": " << error.message() << '\n';
    return result;
  }
  PngWriter pngs(storage, dir, messages);
  std::string sections;
  for (const GalleryPoster& poster : posters) sections += posterSection(poster, pngs);
  std::string figures;
  std::set<std::int64_t> done;
  for (std::int64_t mapId : mapIds) {
    if (!done.insert(mapId).second) continue;
    if (!pngs.written(mapId)) continue;
    std::string number = std::to_string(mapId);
    figures.append("<figure id=\"map-").append(number).append("\"><img src=\"");
    figures.append(fileNameFor(mapId)).append("\" alt=\"map ").append(number);
    figures.append("\" width=\"384\" height=\"384\"><figcaption>Map ").append(number);
    figures.append("</figcaption></figure>\n");
    ++result.shown;
  }
  result.skipped = pngs.failures();
  std::string page = kPageStart;
  page += "<p>" + std::to_string(result.shown) + (result.shown == 1 ? " map" : " maps") +
          " stored in " + escapeHtml(storage.worldDir().string()) + "</p>\n";
  if (!sections.empty()) page += sections + "<h2>Every stored map</h2>\n";
  page += "<div class=\"maps\">\n" + figures + "</div>\n</body>\n</html>\n";
  result.indexPath = dir / "index.html";
  Status written = writeFileAtomically(
      result.indexPath, std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
  if (!written.ok()) {
    messages << "gallery: " << written.message() << '\n';
    return result;
  }
  result.written = true;
  return result;
}

}  // namespace vellum::hostapp
