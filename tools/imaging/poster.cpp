/*
 * Turns a poster size, either typed or derived from a picture's dimensions, into a grid of faces,
 * then slices a picture of exactly that grid's size into one byte block per face. Cutting does no
 * scaling, so the picture has to be brought to the grid's size first.
 */
#include "poster.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace vellum {
namespace {

// Parses a whole decimal number in 1..kMaxGridSide.
std::optional<int> parseSide(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, value);
  // Parsing stops at the first non-digit, so the end check is what rejects trailing text: in
  // "3x2x1" the rows part is "2x1" and fails.
  if (error != std::errc() || next != end || value < 1 || value > kMaxGridSide) {
    return std::nullopt;
  }
  return value;
}

// Faces needed to hold `pixels` pixels side by side.
int facesFor(long long pixels) { return static_cast<int>((pixels + kFaceSide - 1) / kFaceSide); }

}  // namespace

Result<Grid> parseGrid(std::string_view text) {
  const std::size_t x = text.find('x');
  std::optional<int> columns, rows;
  if (x != std::string_view::npos) {
    columns = parseSide(text.substr(0, x));
    rows = parseSide(text.substr(x + 1));
  }
  if (!columns || !rows) {
    return Status::error("bad grid '" + std::string(text) + "': expected COLSxROWS, each 1 to " +
                         std::to_string(kMaxGridSide) + ", or auto");
  }
  return Grid{*columns, *rows};
}

Grid autoGrid(int width, int height) {
  const long long limit = static_cast<long long>(kFaceSide) * kMaxGridSide;
  long long w = width;
  long long h = height;
  if (w > limit || h > limit) {
    // Scale the longer side to the limit and the other in proportion, rounded.
    if (w >= h) {
      // Adding half the divisor rounds to nearest, and the floor of 1 keeps a very thin picture
      // from ending up with zero faces on its short side. The product needs long long.
      h = std::max(1LL, (h * limit + w / 2) / w);
      w = limit;
    } else {
      w = std::max(1LL, (w * limit + h / 2) / h);
      h = limit;
    }
  }
  // Rounds up: a width of 300 gives (300 + 127) / 128 = 3 faces, while 256 gives exactly 2.
  return Grid{facesFor(w), facesFor(h)};
}

Result<std::vector<FaceBytes>> cutFaces(const RgbaPicture& picture, Grid grid) {
  // The copies below do no bounds checks of their own and rely on this one; offset(0, height) is
  // the byte length a full buffer must have.
  if (picture.width != kFaceSide * grid.columns || picture.height != kFaceSide * grid.rows ||
      picture.rgba.size() != picture.offset(0, picture.height)) {
    return Status::error("cannot cut a " + std::to_string(picture.width) + "x" +
                         std::to_string(picture.height) + " picture into " +
                         std::to_string(grid.columns) + "x" + std::to_string(grid.rows) + " faces");
  }
  // A face's rows are runs of the picture's rows, byte for byte: R, G, B, A per pixel.
  constexpr std::size_t kRowBytes = 4 * static_cast<std::size_t>(kFaceSide);
  std::vector<FaceBytes> faces(static_cast<std::size_t>(grid.columns * grid.rows));
  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      FaceBytes& face =
          faces[static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.columns) +
                static_cast<std::size_t>(column)];
      for (int y = 0; y < kFaceSide; ++y) {
        std::memcpy(&face[kRowBytes * static_cast<std::size_t>(y)],
                    &picture.rgba[picture.offset(column * kFaceSide, row * kFaceSide + y)],
                    kRowBytes);
      }
    }
  }
  return faces;
}

}  // namespace vellum
