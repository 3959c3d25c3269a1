// Fit modes, checked on non-square pictures of coloured cells so that a picture scaled on the
// wrong axis, placed off centre or cropped on the wrong side shows up as wrong colours.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/decode.h"
#include "imaging/fit.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using testing::cellColour;
using testing::describe;
using testing::near;
using testing::pixelAt;

constexpr Rgba kClear{0, 0, 0, 0};
constexpr int kCell = 64;

struct Probe {
  int x;
  int y;
  Rgba expected;
};

struct FitCase {
  std::string name;
  int cellsAcross;  // Source is cellsAcross x cellsDown cells of kCell pixels.
  int cellsDown;
  FitMode mode;
  Rgba background;
  std::vector<Probe> probes;  // On a 128x128 target.
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

// Colour of source cell (column, row) for a source `across` cells wide.
Rgba cell(int across, int column, int row) { return cellColour(row * across + column); }

class FitModeTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitModeTest, PlacesPictureOnTarget) {
  const FitCase& c = GetParam();
  testing::TemporaryFolder dir;
  const std::string source = (dir / "source.png").string();
  testing::save(testing::cellPicture(c.cellsAcross, c.cellsDown, kCell), source);

  FitOptions options;
  options.width = 128;
  options.height = 128;
  options.mode = c.mode;
  options.background = c.background;
  Result<RgbaPicture> fitted = fitPictureFile(source, options);
  ASSERT_TRUE(fitted.ok()) << fitted.status().message();
  ASSERT_EQ(fitted->width, 128);
  ASSERT_EQ(fitted->height, 128);
  for (const Probe& probe : c.probes) {
    const Rgba got = pixelAt(*fitted, probe.x, probe.y);
    // Cell colours are far apart; a small tolerance allows for resampling inside a cell.
    EXPECT_TRUE(near(got, probe.expected, 10))
        << "at (" << probe.x << ", " << probe.y << ") got " << describe(got) << ", expected "
        << describe(probe.expected);
  }
}

// Sources: "wide" is 4x2 cells (256x128), "tall" 2x4 cells (128x256).
INSTANTIATE_TEST_SUITE_P(
    Modes, FitModeTest,
    ::testing::Values(
        // Scaled to 128x64, centred: bands of background rows 0-31 and 96-127.
        FitCase{"wide_contain",
                4,
                2,
                FitMode::kContain,
                kClear,
                {{0, 0, kClear},
                 {127, 31, kClear},
                 {0, 32, cell(4, 0, 0)},
                 {127, 32, cell(4, 3, 0)},
                 {48, 48, cell(4, 1, 0)},
                 {80, 80, cell(4, 2, 1)},
                 {0, 95, cell(4, 0, 1)},
                 {127, 95, cell(4, 3, 1)},
                 {64, 96, kClear},
                 {127, 127, kClear}}},
        FitCase{"tall_contain",
                2,
                4,
                FitMode::kContain,
                kClear,
                {{31, 0, kClear},
                 {32, 0, cell(2, 0, 0)},
                 {95, 0, cell(2, 1, 0)},
                 {48, 80, cell(2, 0, 2)},
                 {95, 127, cell(2, 1, 3)},
                 {96, 64, kClear}}},
        FitCase{"wide_contain_background",
                4,
                2,
                FitMode::kContain,
                Rgba{255, 0, 0, 128},
                {{10, 10, Rgba{255, 0, 0, 128}},
                 {10, 40, cell(4, 0, 0)},
                 {10, 120, Rgba{255, 0, 0, 128}}}},
        // Already 128 high, so only the middle two columns of cells remain, unscaled.
        FitCase{"wide_cover",
                4,
                2,
                FitMode::kCover,
                kClear,
                {{0, 0, cell(4, 1, 0)},
                 {63, 63, cell(4, 1, 0)},
                 {64, 0, cell(4, 2, 0)},
                 {0, 64, cell(4, 1, 1)},
                 {127, 127, cell(4, 2, 1)}}},
        FitCase{"tall_cover",
                2,
                4,
                FitMode::kCover,
                kClear,
                {{0, 0, cell(2, 0, 1)},
                 {127, 63, cell(2, 1, 1)},
                 {0, 64, cell(2, 0, 2)},
                 {127, 127, cell(2, 1, 2)}}},
        // Cells become 32 wide and 64 high; every pixel is covered.
        FitCase{"wide_stretch",
                4,
                2,
                FitMode::kStretch,
                kClear,
                {{0, 0, cell(4, 0, 0)},
                 {16, 32, cell(4, 0, 0)},
                 {48, 32, cell(4, 1, 0)},
                 {112, 32, cell(4, 3, 0)},
                 {16, 96, cell(4, 0, 1)},
                 {127, 127, cell(4, 3, 1)}}},
        FitCase{"tall_stretch",
                2,
                4,
                FitMode::kStretch,
                kClear,
                {{0, 0, cell(2, 0, 0)},
                 {96, 16, cell(2, 1, 0)},
                 {32, 80, cell(2, 0, 2)},
                 {127, 127, cell(2, 1, 3)}}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

TEST(FitModeTest, FitsDecodedPicture) {
  testing::TemporaryFolder dir;
  const std::string source = (dir / "source.png").string();
  testing::save(testing::cellPicture(4, 2, kCell), source);
  Result<RgbaPicture> decoded = decodePicture(source);
  ASSERT_TRUE(decoded.ok()) << decoded.status().message();

  const FitOptions options{128, 128, FitMode::kContain, kClear, true, {}};
  Result<RgbaPicture> fromMemory = fitPicture(*decoded, options);
  ASSERT_TRUE(fromMemory.ok()) << fromMemory.status().message();
  for (const Probe& probe : {Probe{0, 31, kClear}, Probe{0, 32, cell(4, 0, 0)},
                             Probe{80, 80, cell(4, 2, 1)}, Probe{0, 96, kClear}}) {
    EXPECT_TRUE(near(pixelAt(*fromMemory, probe.x, probe.y), probe.expected, 10))
        << "at (" << probe.x << ", " << probe.y << ")";
  }
}

TEST(FitModeTest, RejectsEmptyTarget) {
  testing::TemporaryFolder dir;
  const std::string source = (dir / "source.png").string();
  testing::save(testing::cellPicture(1, 1, 8), source);
  for (const auto& [width, height] : {std::pair{0, 128}, std::pair{128, 0}, std::pair{-1, 5}}) {
    FitOptions options{width, height, FitMode::kContain, kClear, true, {}};
    EXPECT_FALSE(fitPictureFile(source, options).ok()) << width << "x" << height;
  }
}

}  // namespace
}  // namespace vellum
