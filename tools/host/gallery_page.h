// The gallery's pages as HTML text: the page of every stored map with its posters assembled,
// and a hanging sheet per poster. Self-contained pages: no script, nothing fetched from
// elsewhere, pictures by their file names beside the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellum::hostapp {

// One place of a poster and the map that hangs there; row 0 at the top, column 0 on the left.
struct ShownTile {
  std::int64_t mapId = 0;
  int row = 0;
  int column = 0;
  bool pictured = false;  // its PNG (pngFileName) is beside the page
};

// A poster as its pages show it.
struct ShownPoster {
  std::string name;  // the picture it was cut from, or the manifest's name
  int columns = 0;
  int rows = 0;
  std::vector<ShownTile> tiles;
  std::string sheetFile;  // its hanging sheet's file name (hangingSheetFileName)
};

// A map in the list of every stored map, with the poster it belongs to where that is known.
struct ShownMap {
  std::int64_t mapId = 0;
  const ShownPoster* poster = nullptr;  // or null
  int row = 0;                          // its place in `poster`
  int column = 0;
};

// "map_<number>.png": the name of the PNG a map is shown by.
std::string pngFileName(std::int64_t mapId);

// "poster_<ordinal>.html", ordinal from 1: the name of a poster's hanging sheet.
std::string hangingSheetFileName(std::size_t ordinal);

// The gallery page: a line naming the world and how many maps it holds, each poster assembled
// (its tiles edge to edge, at most 768 pixels wide, scaled down to a narrower window) with every
// tile's map number, row and column written on it, and a link to its hanging sheet; then every
// map in `maps`, in the order given, with its number and, where known, its poster's name and
// place. A tile without a picture keeps its place and its label.
std::string galleryPage(const std::string& worldName, const std::vector<ShownPoster>& posters,
                        const std::vector<ShownMap>& maps);

// A poster's hanging sheet, for print or a phone held up at the wall: the poster's grid with
// each map's number, row and column large in its cell over a faint copy of its face.
std::string hangingSheetPage(const ShownPoster& poster);

// `text` with &, <, > and " written as HTML entities and any byte sequence that is not UTF-8
// shown as U+FFFD, so that it can stand in an element or a quoted attribute.
std::string escapeHtml(const std::string& text);

}  // namespace vellum::hostapp
