#include "gallery.h"

#include <ostream>
#include <set>
#include <string>

#include "imaging/atomic_file.h"
#include "imaging/face_png.h"
#include "stored_faces.h"

namespace vellum::hostapp {
namespace {

constexpr int kShownScale = 3;  // 128 * 3 = 384 pixels a side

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

}  // namespace

GalleryResult writeGallery(const LevelStorage& storage, const std::vector<std::int64_t>& mapIds,
                           const std::filesystem::path& dir, std::ostream& messages) {
  GalleryResult result;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    messages << "gallery: cannot create " << dir.string() << ": " << error.message() << '\n';
    return result;
  }
  std::string figures;
  std::set<std::int64_t> done;
  for (std::int64_t mapId : mapIds) {
    if (!done.insert(mapId).second) continue;
    std::string why;
    std::optional<Face> face = readStoredFace(storage, mapId, &why);
    Status written =
        face ? writeFacePng(*face, dir / fileNameFor(mapId), kShownScale) : Status::error(why);
    if (!written.ok()) {
      messages << "gallery: map " << mapId << " left out: " << written.message() << '\n';
      ++result.skipped;
      continue;
    }
    std::string number = std::to_string(mapId);
    figures.append("<figure id=\"map-").append(number).append("\"><img src=\"");
    figures.append(fileNameFor(mapId)).append("\" alt=\"map ").append(number);
    figures.append("\" width=\"384\" height=\"384\"><figcaption>Map ").append(number);
    figures.append("</figcaption></figure>\n");
    ++result.shown;
  }
  std::string page = kPageStart;
  page += "<p>" + std::to_string(result.shown) + (result.shown == 1 ? " map" : " maps") +
          " stored in " + escapeHtml(storage.worldDir().string()) + "</p>\n";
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
