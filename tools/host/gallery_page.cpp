/*
 * Builds the gallery page and the hanging sheets as HTML strings, without touching the disk. Both
 * kinds of page begin with pageStart, which embeds the shared style and leaves the body open, and
 * both draw a poster through posterGrid; the page functions then close what was opened. Names pass
 * through escapeHtml on their way into the markup, while numbers and file names go in as they are.
 * The pages refer to pictures by pngFileName, so the caller has to store each PNG under that name
 * beside the page.
 */
#include "gallery_page.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace vellum::hostapp {
namespace {

constexpr int kFaceSide = 384;        // a map's PNG is 128 * 3 pixels a side
constexpr int kPosterLongSide = 768;  // a poster's longer side on the gallery page, at most
constexpr int kSheetLongSide = 960;   // ... on its hanging sheet
// Keeps the cells of a small poster from filling the sheet: a single map gets 320 pixels, not 960,
// while four columns get 960 / 4 = 240.
constexpr int kSheetMaxCellSide = 320;

// Shared by both pages. Tiles are containers, so that a label's size follows its tile's width
// and its number's length (--length, in characters; a bold digit is about 0.7 em wide): a
// poster scaled down to a phone keeps its labels inside their tiles, each number on one line
// where 10 pixels allow it, else broken evenly, and the place in its short form on small
// tiles.
constexpr const char* kStyle = R"(<style>
* { box-sizing: border-box; }
body { font-family: sans-serif; background: #20242a; color: #eee; margin: 2em; }
a { color: #9cf; }
h1, h2, p, figcaption { overflow-wrap: anywhere; }
.poster { margin: 0 0 2.5em 0; break-inside: avoid; }
.poster h2 .size { font-weight: normal; font-size: 0.8em; }
.poster-grid { display: grid; grid-template-columns: repeat(var(--columns), minmax(0, 1fr));
  width: 100%; }
.tile { position: relative; margin: 0; min-width: 0; aspect-ratio: 1; container-type: inline-size;
  background: repeating-conic-gradient(#555 0 25%, #777 0 50%) 0 0 / 16px 16px; }
.tile.empty { background: #3a3f47; }
.tile img { display: block; width: 100%; height: 100%; image-rendering: pixelated; }
.poster-frame { max-width: 100%; overflow-x: auto; }
.tile-label { position: absolute; left: 0; top: 0; max-width: 100%; padding: 0.1em 0.3em;
  background: rgba(0, 0, 0, 0.78); color: #fff;
  font-size: clamp(10px, calc(96cqi / (var(--length) * 0.76 + 0.6)), 18px);
  line-height: 1.15; overflow-wrap: anywhere; -webkit-print-color-adjust: exact;
  print-color-adjust: exact; }
.tile-label .number { display: block; font-weight: bold; white-space: nowrap; }
.place .short { display: none; }
@container (max-width: 119.9px) {
  .tile-label { padding: 0.1em 0.15em; line-height: 1.1;
    font-size: clamp(10px, calc((100cqi - 6px) / (var(--length) * 0.68)), 18px); }
  .tile-label .number { font-weight: normal; }
  .place .long { display: none; }
  .place .short { display: inline; }
}
.maps { display: flex; flex-wrap: wrap; gap: 1.5em; }
.maps figure { margin: 0; width: 384px; max-width: 100%;
  background: repeating-conic-gradient(#555 0 25%, #777 0 50%) 0 0 / 16px 16px; }
.maps figure img { display: block; width: 100%; height: auto; image-rendering: pixelated; }
.maps figcaption { background: #20242a; padding: 0.4em 0; font-size: 1.1em; }
.maps figcaption .source { display: block; font-size: 0.85em; color: #bbb; }
body.sheet { background: #fff; color: #000; }
body.sheet a { color: #036; }
.sheet .tile { background: #fff; }
.sheet .poster-grid { border-right: 1px solid #000; border-bottom: 1px solid #000; }
.sheet .tile::after { content: ""; position: absolute; inset: 0; border-left: 1px solid #000;
  border-top: 1px solid #000; pointer-events: none; }
.sheet .tile img { opacity: 0.35; }
.sheet .tile-label { left: 0; right: 0; top: 50%; transform: translateY(-50%); width: fit-content;
  margin: 0 auto; text-align: center; background: #fff; color: #000; border: 1px solid #000;
  font-size: clamp(10px, calc(90cqi / (var(--length) * 0.7 + 0.6)), 40px); }
.sheet .place, .sheet .missing { font-size: max(10px, 0.6em); }
@media (max-width: 600px) {
  body { margin: 8px; }
}
h1, h2 { break-after: avoid; page-break-after: avoid; }
@media print {
  body { background: #fff; color: #000; margin: 0; }
  .poster-frame { overflow: visible; }
  .poster-grid { min-width: 0 !important; }
  a { color: #000; }
  .tile-label { background: #fff; color: #000; border: 1px solid #000; }
  .maps figcaption { background: #fff; }
  .maps figcaption .source { color: #000; }
  .maps figure { break-inside: avoid; }
}
</style>
)";

// Appends every part to `html`.
void append(std::string& html, std::initializer_list<std::string_view> parts) {
  // The parts are views, often of temporary strings made in the caller's braces; those live until
  // the call's full expression ends, so nothing here may keep a view for later. No part may view
  // html itself, as growing it can move its characters.
  for (const std::string_view part : parts) html += part;
}

std::string pageStart(const std::string& title, const std::string& bodyClass) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  html += escapeHtml(title) + "</title>\n" + kStyle + "</head>\n<body";
  if (!bodyClass.empty()) html += " class=\"" + bodyClass + "\"";
  return html + ">\n";
}

// Counts from 0, as the tiles do; only the grid positions in posterGrid are shifted to start at 1.
std::string place(int row, int column) {
  return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

// Columns come first, so a poster 3 wide and 2 high reads "3 × 2 maps".
std::string gridSize(const ShownPoster& poster) {
  return std::to_string(poster.columns) + " × " + std::to_string(poster.rows) + " maps";
}

// The side below which a tile cannot hold a map number of `length` characters on one line in a
// font of 10 pixels (digits are at most 0.68 em wide in the normal weight of common sans-serif
// fonts), with the label's padding.
int leastTileSide(std::size_t length) {
  // 6.8 is 0.68 em at 10 pixels and 8 stands for the padding. A number of 3 digits needs 3 * 6.8 +
  // 8 = 28.4, rounded up to 29, so that the label is not a fraction of a pixel short.
  return static_cast<int>(std::ceil(static_cast<double>(length) * 6.8 + 8.0));
}

// The grid of `poster`'s tiles, `longSide` pixels along its longer side at most. A window too
// narrow for its tiles to hold their numbers on one line scrolls the grid sideways in its frame
// rather than break a number.
std::string posterGrid(const ShownPoster& poster, int longSide, int maxCellSide) {
  // The larger of columns and rows sets the cell, so a tall poster is bounded in height too: 2
  // columns by 6 rows on the gallery page give 768 / 6 = 128 pixels a cell and a grid 256 wide.
  // The 1 keeps the division defined when both counts are 0.
  const int cellSide = std::min(maxCellSide, longSide / std::max({poster.columns, poster.rows, 1}));
  std::size_t longest = 1;
  for (const ShownTile& tile : poster.tiles) {
    longest = std::max(longest, std::to_string(tile.mapId).size());
  }
  // Capped at cellSide because CSS lets min-width win over max-width, and the grid would then
  // outgrow its intended size. With 7 columns and numbers of 3 digits, cellSide is 109 and
  // leastSide 29, so the grid shrinks from 763 to 203 pixels before its frame scrolls.
  const int leastSide = std::min(cellSide, leastTileSide(longest));
  std::string html = "<div class=\"poster-frame\"><div class=\"poster-grid\" style=\"--columns: " +
                     std::to_string(poster.columns) +
                     "; max-width: " + std::to_string(cellSide * poster.columns) +
                     "px; min-width: " + std::to_string(leastSide * poster.columns) + "px\">\n";
  const std::string size = std::to_string(kFaceSide);
  for (const ShownTile& tile : poster.tiles) {
    const std::string number = std::to_string(tile.mapId);
    const std::string row = std::to_string(tile.row);
    const std::string column = std::to_string(tile.column);
    // CSS grid lines count from 1, hence the + 1, while the data attributes keep the places from
    // 0. Since each tile names its own cell, the order of poster.tiles does not affect the layout,
    // and a place without a tile stays a gap. --length feeds the font size computed in kStyle.
    append(html, {"<figure class=\"tile", tile.pictured ? "" : " empty", "\" data-map=\"", number,
                  "\" data-row=\"", row, "\" data-column=\"", column, "\" style=\"grid-row: ",
                  std::to_string(tile.row + 1), "; grid-column: ", std::to_string(tile.column + 1),
                  "; --length: ", std::to_string(number.size()), "\">"});
    if (tile.pictured) {
      append(html,
             {"<img src=\"", pngFileName(tile.mapId), "\" alt=\"map ", number, ", ",
              place(tile.row, tile.column), "\" width=\"", size, "\" height=\"", size, "\">"});
    }
    // Both forms of the place are written each time; the container query in kStyle shows the short
    // one on tiles under 120 pixels and the long one otherwise, so the choice follows the window
    // without a script.
    append(html,
           {"<figcaption class=\"tile-label\"><span class=\"number\">", number,
            "</span><span class=\"place\"><span class=\"long\">", place(tile.row, tile.column),
            "</span><span class=\"short\">r", row, " c", column, "</span></span>",
            tile.pictured ? "" : "<span class=\"missing\"> (no picture)</span>",
            "</figcaption></figure>\n"});
  }
  return html + "</div></div>\n";
}

// Lower case and without a full stop, because both pages set it inside a longer sentence.
constexpr const char* kPlacesExplained = "row 0 is the top row, column 0 the left one";

}  // namespace

std::string pngFileName(std::int64_t mapId) { return "map_" + std::to_string(mapId) + ".png"; }

// galleryPage does not call this for its links but uses ShownPoster::sheetFile, so the caller must
// fill that field with the name the sheet is saved under.
std::string hangingSheetFileName(std::size_t ordinal) {
  return "poster_" + std::to_string(ordinal) + ".html";
}

// Nothing is sorted here although the page says "oldest first": maps has to arrive in that order.
// The poster pointers in maps are only borrowed and must stay valid during the call.
std::string galleryPage(const std::string& worldName, const std::vector<ShownPoster>& posters,
                        const std::vector<ShownMap>& maps) {
  std::string html = pageStart("Vellum maps", "") + "<h1>Vellum maps</h1>\n";
  html += "<p>" + std::to_string(maps.size()) + (maps.size() == 1 ? " map" : " maps") +
          " stored in " + escapeHtml(worldName) + ", oldest first.</p>\n";
  for (const ShownPoster& poster : posters) {
    html += "<section class=\"poster\">\n<h2>" + escapeHtml(poster.name) +
            " <span class=\"size\">(" + gridSize(poster) + ")</span></h2>\n";
    // sheetFile enters the href unescaped, so it must be a plain file name such as
    // hangingSheetFileName gives.
    html += "<p>Each map's number is written on it; " + std::string(kPlacesExplained) +
            ". <a href=\"" + poster.sheetFile +
            "\">Hanging sheet</a> to print or open on a "
            "phone.</p>\n";
    html += posterGrid(poster, kPosterLongSide, kFaceSide) + "</section>\n";
  }
  // The heading separates the list from the posters above it; with no posters the page title is
  // enough.
  if (!posters.empty()) html += "<h2>Every stored map</h2>\n";
  html += "<div class=\"maps\">\n";
  const std::string size = std::to_string(kFaceSide);
  for (const ShownMap& map : maps) {
    const std::string number = std::to_string(map.mapId);
    // Unlike a poster's tile, an entry here has no flag for a missing picture and its img is
    // written regardless, so a map without a PNG has to be left out of maps by the caller.
    append(html,
           {"<figure id=\"map-", number, "\"><img src=\"", pngFileName(map.mapId), "\" alt=\"map ",
            number, "\" width=\"", size, "\" height=\"", size, "\"><figcaption>Map ", number});
    // row and column mean something only when a poster is set.
    if (map.poster != nullptr) {
      append(html, {"<span class=\"source\">", escapeHtml(map.poster->name), ", ",
                    place(map.row, map.column), "</span>"});
    }
    html += "</figcaption></figure>\n";
  }
  return html + "</div>\n</body>\n</html>\n";
}

// The name goes to pageStart raw, since that escapes its title, but is escaped here for the
// heading. The link to index.html is relative, so the sheet must lie in the same folder as the
// gallery page.
std::string hangingSheetPage(const ShownPoster& poster) {
  std::string html = pageStart("Hanging sheet: " + poster.name, "sheet");
  html += "<h1>Hanging sheet: " + escapeHtml(poster.name) + "</h1>\n";
  html += "<p>" + gridSize(poster) + ", seen from the front: " + kPlacesExplained +
          ". <a href=\"index.html\">All maps</a></p>\n";
  html += posterGrid(poster, kSheetLongSide, kSheetMaxCellSide);
  return html + "</body>\n</html>\n";
}

// Goes through the text once, copying whole UTF-8 characters and replacing the rest. Apostrophes
// pass unchanged, so attribute values must stand in double quotes, as they do on these pages.
std::string escapeHtml(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  // char may be signed; without the cast, bytes from 0x80 up could turn negative and pass for
  // ASCII.
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = byteAt(i);
    if (lead < 0x80) {
      switch (lead) {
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
          escaped += static_cast<char>(lead);
      }
      ++i;
      continue;
    }
    // A well-formed sequence of 2 to 4 bytes (no overlong forms, surrogates or values past
    // U+10FFFF) is kept; anything else loses one byte to U+FFFD.
    std::size_t length = 0;
    // low and high bound the second byte only, where UTF-8's exceptions show; later bytes range
    // from 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Stray continuation bytes, 0xC0, 0xC1 and anything above 0xF4 match no branch and leave
    // length at 0, which marks them as malformed.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
      // would be a surrogate.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // The length test comes first so that a sequence cut off by the end of the text is never read
    // past it.
    bool wellFormed = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      const unsigned char next = byteAt(i + k);
      wellFormed = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    }
    if (wellFormed) {
      escaped.append(text, i, length);
      i += length;
    } else {
      escaped += "\xEF\xBF\xBD";
      // Skipping a single byte lets the next one be judged afresh: 0xE2 followed by 'A' becomes
      // U+FFFD and then 'A', so the letter is not lost.
      ++i;
    }
  }
  return escaped;
}

}  // namespace vellum::hostapp
