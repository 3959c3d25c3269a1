// Cutting a picture into the faces of a poster of COLS x ROWS maps.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "face.h"
#include "formats/poster_limits.h"
#include "rgba_picture.h"
#include "vellum/result.h"

namespace vellum {

// A poster's size in faces.
struct Grid {
  int columns = 1;
  int rows = 1;

  friend bool operator==(const Grid&, const Grid&) = default;
};

// Parses "COLSxROWS", e.g. "3x2", each side 1 to kMaxGridSide. Returns an error naming `text`
// otherwise (a side of zero included).
Result<Grid> parseGrid(std::string_view text);

// The smallest grid that shows a `width` x `height` picture at its own size, i.e. enough faces
// to hold every pixel. Pictures too large for kMaxGridSide faces a side are first scaled down,
// aspect kept, to fit 128 * kMaxGridSide a side. Width and height must be positive.
Grid autoGrid(int width, int height);

// Cuts `picture`, which must be exactly 128 * grid.columns x 128 * grid.rows, into faces, each
// as the bytes of its pixel file. Faces are listed row by row from the top, left to right in
// each row: the face in row r, column c is at index r * grid.columns + c. Returns an error if
// the size does not match.
Result<std::vector<FaceBytes>> cutFaces(const RgbaPicture& picture, Grid grid);

}  // namespace vellum
