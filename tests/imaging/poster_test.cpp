// Cutting pictures into poster faces, grid choice and parsing of grid and colour arguments.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/colour.h"
#include "imaging/poster.h"
#include "test_pictures.h"

namespace vellum {

// GoogleTest looks this up through the argument's namespace, so it stands in vellum itself and not
// in the unnamed namespace below. A failing case then prints as "3x2" instead of raw bytes.
void PrintTo(const Grid& grid, std::ostream* out) { *out << grid.columns << "x" << grid.rows; }

namespace {

using testing::coordinateColour;
using testing::describe;
using testing::pixelAt;

// A picture whose pixels tell their own coordinates (see coordinateColour()).
RgbaPicture coordinateRgba(int width, int height) {
  // The cast comes before the multiplication by height, so the byte count is worked out in
  // std::size_t. A 256x128 picture takes 4 * 256 * 128 = 131072 bytes.
  RgbaPicture picture{width, height, std::vector<std::uint8_t>(4 * std::size_t(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba c = coordinateColour(x, y);
      std::uint8_t* p = &picture.rgba[picture.offset(x, y)];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  }
  return picture;
}

class CutFacesTest : public ::testing::TestWithParam<Grid> {};

// Every pixel of face (row, column) must be the picture's pixel at
// (128 * column + x, 128 * row + y): faces meet edge to edge, none swapped or shifted.
TEST_P(CutFacesTest, FacesTileThePicture) {
  const Grid grid = GetParam();
  const RgbaPicture picture = coordinateRgba(128 * grid.columns, 128 * grid.rows);
  Result<std::vector<FaceBytes>> faces = cutFaces(picture, grid);
  // The lines below dereference the result, so a failed cut has to end the test here.
  ASSERT_TRUE(faces.ok()) << faces.status().message();
  ASSERT_EQ(faces->size(), std::size_t(grid.columns * grid.rows));
  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      // Faces come row by row from the top left: in a grid of 3 columns and 2 rows, row 1 column 0
      // is index 3.
      const FaceBytes& face = (*faces)[std::size_t(row) * grid.columns + column];
      int wrong = 0;
      for (int y = 0; y < kFaceSide; ++y) {
        for (int x = 0; x < kFaceSide; ++x) {
          // Each mismatch adds 1, so a shifted face is reported once with a count and not once for
          // every pixel.
          wrong += pixelAt(face, x, y) != coordinateColour(128 * column + x, 128 * row + y);
        }
      }
      // Since a colour tells its coordinates, the top-left pixel in the message shows which part
      // of the picture landed here.
      EXPECT_EQ(wrong, 0) << "face row " << row << " column " << column << ", top-left "
                          << describe(pixelAt(face, 0, 0));
    }
  }
}

// The 3x2 and 1x3 grids catch rows and columns being exchanged, which the square ones could miss.
INSTANTIATE_TEST_SUITE_P(Grids, CutFacesTest,
                         ::testing::Values(Grid{1, 1}, Grid{2, 2}, Grid{3, 2}, Grid{1, 3}),
                         [](const ::testing::TestParamInfo<Grid>& info) {
                           return std::to_string(info.param.columns) + "x" +
                                  std::to_string(info.param.rows);
                         });

// A plain TEST may share this name, because the parameterised tests register under the suite name
// Grids/CutFacesTest.
TEST(CutFacesTest, RejectsPictureOfWrongSize) {
  // 256x128 has as many pixels as the 128x256 that one column and two rows need, so comparing
  // areas alone would let it through.
  EXPECT_FALSE(cutFaces(coordinateRgba(256, 128), Grid{1, 2}).ok());
  // One pixel short of the 256 that two columns need.
  EXPECT_FALSE(cutFaces(coordinateRgba(255, 128), Grid{2, 1}).ok());
}

struct AutoGridCase {
  int width;
  int height;
  Grid expected;
};

void PrintTo(const AutoGridCase& c, std::ostream* out) { *out << c.width << "x" << c.height; }

class AutoGridTest : public ::testing::TestWithParam<AutoGridCase> {};

TEST_P(AutoGridTest, PicksSmallestGridHoldingPicture) {
  const AutoGridCase& c = GetParam();
  const Grid grid = autoGrid(c.width, c.height);
  EXPECT_EQ(grid, c.expected) << c.width << "x" << c.height << " gave " << grid.columns << "x"
                              << grid.rows;
}

// Each side is divided by 128 and rounded up: 129 needs 2 columns, 300 needs 3. A picture over
// 1024 on a side is first scaled to fit 1024x1024, so 4000x3000 becomes 1024x768 and takes 8x6,
// and 100x2000 becomes about 51x1024 and takes 1x8.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AutoGridTest,
    ::testing::Values(AutoGridCase{1, 1, {1, 1}}, AutoGridCase{128, 128, {1, 1}},
                      AutoGridCase{129, 128, {2, 1}}, AutoGridCase{300, 100, {3, 1}},
                      AutoGridCase{1024, 1024, {8, 8}},
                      // Too large: scaled down with its aspect ratio kept.
                      AutoGridCase{4000, 3000, {8, 6}}, AutoGridCase{100, 2000, {1, 8}},
                      AutoGridCase{5000, 10, {8, 1}}));

TEST(ParseGridTest, AcceptsColumnsByRows) {
  Result<Grid> grid = parseGrid("3x2");
  ASSERT_TRUE(grid.ok());
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(*grid, (Grid{3, 2}));
  EXPECT_TRUE(parseGrid("8x8").ok());
}

TEST(ParseGridTest, RejectsBadGrids) {
  for (const char* text :
       {"0x2", "2x0", "9x1", "1x9", "2", "x", "2x", "x2", "ax2", "2x2x2", "-1x2", "2 x2", ""}) {
    Result<Grid> grid = parseGrid(text);
    ASSERT_FALSE(grid.ok()) << "'" << text << "'";
    EXPECT_NE(grid.status().message().find(text), std::string::npos) << grid.status().message();
  }
}

TEST(ParseColourTest, ReadsHexNamesAndTransparent) {
  struct Case {
    const char* text;
    Rgba expected;
  };
  // Six digits give an opaque colour, while eight carry alpha last: 80 in "#0a0B0c80" is 128.
  // Digits and names are read in either case, and green is the CSS colour with 128, not 255.
  for (const Case& c :
       {Case{"transparent", {0, 0, 0, 0}}, Case{"#FF8000", {255, 128, 0, 255}},
        Case{"#0a0B0c80", {10, 11, 12, 128}}, Case{"#00000000", {0, 0, 0, 0}},
        Case{"red", {255, 0, 0, 255}}, Case{"RebeccaPurple", {102, 51, 153, 255}},
        Case{"green", {0, 128, 0, 255}}, Case{"aliceblue", {240, 248, 255, 255}},
        Case{"yellowgreen", {154, 205, 50, 255}}, Case{"Transparent", {0, 0, 0, 0}}}) {
    Result<Rgba> colour = parseColour(c.text);
    ASSERT_TRUE(colour.ok()) << c.text;
    EXPECT_EQ(*colour, c.expected) << c.text << " gave " << describe(*colour);
  }
  // Only six or eight digits after a # will do, and a name must match whole: "reddish" and "red "
  // both begin with a known name and are still refused.
  for (const char* text :
       {"", "#", "#FFF", "FF8000", "#FF800", "#GG0000", "#FF8000FF00", "reddish", "red ", "zzz"}) {
    EXPECT_FALSE(parseColour(text).ok()) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace vellum
