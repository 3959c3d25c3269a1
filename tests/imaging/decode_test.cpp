// Decoding: orientation, colour spaces, bit depths, alpha and damaged or foreign files.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "imaging/decode.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using testing::cellColour;
using testing::describe;
using testing::near;
using testing::pixelAt;
using vips::VImage;

// A 64x32 picture of four 32x16 cells: A top-left, B top-right, C bottom-left, D bottom-right.
enum Cell { kA = 0, kB = 1, kC = 2, kD = 3 };

// One EXIF orientation value with what the upright picture must look like. The size shows whether
// width and height were swapped, and the two top corners tell the turns apart: no two cases share
// the same pair.
struct OrientationCase {
  int orientation;  // EXIF orientation tag value.
  int width;        // Upright size.
  int height;
  Cell topLeft;  // Stored cell shown in the upright top-left and top-right corners.
  Cell topRight;
};

// GoogleTest finds this overload through the argument's namespace and prints its text in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const OrientationCase& c, std::ostream* out) {
  *out << "orientation " << c.orientation;
}

class OrientationTest : public ::testing::TestWithParam<OrientationCase> {};

// The pixels are stored unturned and only the tag says how to show them, so both the probe and the
// decoder have to act on the tag.
TEST_P(OrientationTest, TurnsPictureUpright) {
  const OrientationCase& c = GetParam();
  testing::TemporaryFolder dir;
  const std::string path = (dir / "turned.jpg").string();
  // Halving only the height turns a 64x64 picture into 64x32. The sides must differ, or a quarter
  // turn would leave the size as it was and the size checks would prove nothing. Nearest-neighbour
  // sampling keeps the cell colours unmixed.
  VImage stored = testing::cellPicture(2, 2, 32).resize(
      1.0, VImage::option()->set("vscale", 0.5)->set("kernel", VIPS_KERNEL_NEAREST));
  stored.set(VIPS_META_ORIENTATION, c.orientation);
  testing::save(stored, path + "[Q=95]");

  // The probed size must already be the upright one, so that it agrees with the decoded picture:
  // 64x32 stored under orientation 6 is reported as 32x64.
  Result<PictureSize> size = probePicture(path);
  ASSERT_TRUE(size.ok()) << size.status().message();
  EXPECT_EQ(size->width, c.width);
  EXPECT_EQ(size->height, c.height);
  Result<RgbaPicture> picture = decodePicture(path);
  ASSERT_TRUE(picture.ok()) << picture.status().message();
  ASSERT_EQ(picture->width, c.width);
  ASSERT_EQ(picture->height, c.height);
  // Samples lie a few pixels inside the corners, away from the cell borders where JPEG mixes
  // colours. On a 32-wide upright picture the right one is at x = 27, well within the cell that
  // starts at 16.
  const Rgba topLeft = pixelAt(*picture, 4, 4);
  const Rgba topRight = pixelAt(*picture, c.width - 5, 4);
  EXPECT_TRUE(near(topLeft, cellColour(c.topLeft), 24)) << describe(topLeft);
  EXPECT_TRUE(near(topRight, cellColour(c.topRight), 24)) << describe(topRight);
}

// The turns without mirroring. For 6 the picture is turned a quarter clockwise, so the stored left
// column, read from bottom to top, becomes the top row: C, A. For 8 it is turned the other way and
// the right column, read downwards, becomes the top row: B, D.
INSTANTIATE_TEST_SUITE_P(Orientations, OrientationTest,
                         ::testing::Values(OrientationCase{1, 64, 32, kA, kB},
                                           OrientationCase{3, 64, 32, kD, kC},
                                           OrientationCase{6, 32, 64, kC, kA},
                                           OrientationCase{8, 32, 64, kB, kD}),
                         [](const ::testing::TestParamInfo<OrientationCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name, and each name must be unique within the suite.
                           return "orientation_" + std::to_string(info.param.orientation);
                         });

// One stored format and the colour it must decode to. Since the picture is a single colour, one
// expected value serves for every pixel, and the tolerance covers only rounding and the format's
// own loss.
struct FormatCase {
  std::string name;
  std::string file;              // Name with suffix and save options.
  std::function<VImage()> make;  // The stored picture.
  Rgba expected;                 // What every decoded pixel should be near.
  int tolerance;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

// A 16x16 picture of one colour; `bands` values are the per-band pixel values.
VImage flat(const std::vector<double>& bands, VipsBandFormat format, VipsInterpretation space) {
  // Each band starts at 0 and is computed as 0 * 1 + its value, so the number of values also sets
  // the number of bands. The interpretation is set last because the band count alone is ambiguous:
  // four bands may be RGB with alpha or CMYK.
  return VImage::black(16, 16, VImage::option()->set("bands", static_cast<int>(bands.size())))
      .linear(std::vector<double>(bands.size(), 1.0), bands)
      .cast(format)
      .copy(VImage::option()->set("interpretation", space));
}

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, DecodesToStraightRgba8) {
  const FormatCase& c = GetParam();
  testing::TemporaryFolder dir;
  // The saver needs the options in brackets, but the file on disk is named without them, so the
  // decoder gets the part before the bracket. Without a bracket, find returns npos and substr
  // keeps the whole name.
  const std::string file = (dir / c.file).string();
  testing::save(c.make(), file);
  const std::string path = file.substr(0, file.find('['));

  Result<RgbaPicture> picture = decodePicture(path);
  ASSERT_TRUE(picture.ok()) << picture.status().message();
  ASSERT_EQ(picture->width, 16);
  ASSERT_EQ(picture->height, 16);
  // Two opposite corners and an inner pixel, so that a fault in row or column steps shows as well
  // as a wrong colour.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 15}, std::pair{7, 9}}) {
    const Rgba got = pixelAt(*picture, x, y);
    EXPECT_TRUE(near(got, c.expected, c.tolerance))
        << "at (" << x << ", " << y << ") got " << describe(got) << ", expected "
        << describe(c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(
        // Half-transparent: premultiplying anywhere would darken the colour.
        FormatCase{"png_alpha",
                   "a.png",
                   [] {
                     return flat({200, 100, 50, 128}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
                   },
                   {200, 100, 50, 128},
                   0},
        FormatCase{"webp_alpha_lossless",
                   "a.webp[lossless]",
                   [] {
                     // Lossless saving is what allows a tolerance of 0 here.
                     return flat({200, 100, 50, 128}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
                   },
                   {200, 100, 50, 128},
                   0},
        FormatCase{"png_rgb16",
                   "a.png",
                   [] {
                     // A 16-bit value is 257 times its 8-bit one: 65535 / 257 = 255 and 32896 /
                     // 257 = 128. Keeping the low byte or clipping at 255 would miss the middle
                     // band.
                     return flat({65535, 32896, 0}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16);
                   },
                   {255, 128, 0, 255},
                   1},
        FormatCase{
            "tiff_rgba16",
            "a.tif",
            [] {
              return flat({0, 65535, 32896, 32896}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16);
            },
            {0, 255, 128, 128},
            1},
        FormatCase{"png_grey16_alpha",
                   "a.png",
                   [] {
                     // Two bands, grey and alpha: 16448 / 257 = 64 must be repeated in red, green
                     // and blue, while 32896 / 257 = 128 goes to alpha alone.
                     return flat({16448, 32896}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16);
                   },
                   {64, 64, 64, 128},
                   1},
        FormatCase{"png_grey",
                   "a.png",
                   [] { return flat({90}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W); },
                   {90, 90, 90, 255},
                   0},
        FormatCase{"png_palette",
                   "a.png[palette]",
                   [] {
                     return flat({10, 200, 30}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
                   },
                   {10, 200, 30, 255},
                   2},
        FormatCase{"jpeg_cmyk_white",
                   "a.jpg[Q=95]",
                   [] {
                     // No ink at all is white paper. If the ink values were read inverted, this
                     // would come out black.
                     return flat({0, 0, 0, 0}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK);
                   },
                   {255, 255, 255, 255},
                   8},
        FormatCase{"bmp",
                   "a.bmp[format=bmp]",
                   [] {
                     return flat({10, 200, 30}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
                   },
                   {10, 200, 30, 255},
                   0},
        // Colour-managed through its profile, alpha kept at its own depth.
        FormatCase{"png_rgba16_with_profile",
                   "a.png",
                   [] {
                     // The colours are 200, 40 and 60 times 257. The transform from sRGB to sRGB
                     // hardly changes them but leaves a profile embedded, and depth 16 keeps the
                     // file from being reduced to 8 bits before it is saved.
                     return flat({51400, 10280, 15420, 32896}, VIPS_FORMAT_USHORT,
                                 VIPS_INTERPRETATION_RGB16)
                         .icc_transform(
                             "srgb",
                             VImage::option()->set("input_profile", "srgb")->set("depth", 16));
                   },
                   {200, 40, 60, 128},
                   1},
        // Untagged 16-bit CMYK with alpha, by the plain formula: 0.784 magenta and yellow.
        FormatCase{"tiff_cmyk16_alpha",
                   "a.tif",
                   [] {
                     // 51400 / 65535 = 0.784 of ink leaves 0.216 of the light, and 0.216 * 255 is
                     // about 55. The fifth band is alpha, which must not be taken for ink.
                     return flat({0, 51400, 51400, 0, 32896}, VIPS_FORMAT_USHORT,
                                 VIPS_INTERPRETATION_CMYK);
                   },
                   {255, 55, 55, 128},
                   1},
        // Two frames, red then blue: only the first may show.
        FormatCase{"gif_first_frame",
                   "a.gif",
                   [] {
                     VImage frames =
                         flat({230, 20, 20}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB)
                             .join(flat({20, 20, 230}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB),
                                   VIPS_DIRECTION_VERTICAL);
                     // The two pictures are joined into one 16x32 strip; this field makes the
                     // saver cut it into frames of 16 rows. Without it the file would hold a
                     // single frame 32 rows high.
                     frames.set("page-height", 16);
                     return frames;
                   },
                   {230, 20, 20, 255},
                   12}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(DecodeTest, CmykBlackComesOutDark) {
  testing::TemporaryFolder dir;
  const std::string path = (dir / "black.jpg").string();
  // Full black ink and no coloured ink. The bounds below only ask for a dark result, which is
  // enough to catch inverted ink, as that would give white.
  testing::save(flat({0, 0, 0, 255}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK), path);
  Result<RgbaPicture> picture = decodePicture(path);
  ASSERT_TRUE(picture.ok()) << picture.status().message();
  const Rgba got = pixelAt(*picture, 8, 8);
  EXPECT_LT(got.r, 80) << describe(got);
  EXPECT_LT(got.g, 80) << describe(got);
  EXPECT_LT(got.b, 80) << describe(got);
  EXPECT_EQ(got.a, 255);
}

TEST(DecodeTest, ShrinksLargeJpegOnLoadToExactSize) {
  testing::TemporaryFolder dir;
  const std::string path = (dir / "large.jpg").string();
  // The source is 2000x1000, so 100x30 shrinks it 20 times across and about 33 times down. The
  // proportions are not kept, and the exact size asked for must come out although JPEG's own
  // shrinking offers only a few fixed steps.
  testing::save(testing::cellPicture(2, 1, 1000), path);
  Result<RgbaPicture> picture = decodePictureResized(path, 100, 30);
  ASSERT_TRUE(picture.ok()) << picture.status().message();
  EXPECT_EQ(picture->width, 100);
  EXPECT_EQ(picture->height, 30);
  // In the result each cell is 50 pixels wide, so x = 10 and x = 90 lie well inside the left and
  // right cells.
  EXPECT_TRUE(near(pixelAt(*picture, 10, 15), cellColour(0), 24));
  EXPECT_TRUE(near(pixelAt(*picture, 90, 15), cellColour(1), 24));
}

struct BadFileCase {
  std::string name;
  std::function<void(const std::filesystem::path&)> make;  // Leaves nothing for "missing".
  std::string says{};                                      // The message says this, if not empty.
};

void PrintTo(const BadFileCase& c, std::ostream* out) { *out << c.name; }

// Writes to `path` the first 40% of a 600x600 picture saved with `suffix`.
void truncated(const std::filesystem::path& path, const std::string& suffix) {
  // The suffix has to come last, since libvips picks the saver by it. The whole file lies beside
  // the cut one and is never given to the decoder.
  const std::string whole = path.string() + ".whole" + suffix;
  testing::save(testing::coordinatePicture(600, 600), whole);
  std::vector<std::uint8_t> bytes = testing::readBytes(whole);
  // Multiplying before dividing keeps the integer division from losing more than a fraction of a
  // byte. What remains still begins with a valid header, so the failure appears only when the
  // pixels are read.
  bytes.resize(bytes.size() * 2 / 5);
  testing::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

class BadFileTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFileTest, ReportsErrorNamingFile) {
  testing::TemporaryFolder dir;
  // Every case uses this name, even the truncated JPEG, so the suffix says nothing reliable about
  // the content.
  const std::filesystem::path path = dir / "input.png";
  GetParam().make(path);
  Result<RgbaPicture> picture = decodePicture(path);
  ASSERT_FALSE(picture.ok());
  EXPECT_NE(picture.status().message().find(path.string()), std::string::npos)
      << picture.status().message();
  // An empty text is found at position 0 of any message, so cases without one pass this check.
  EXPECT_NE(picture.status().message().find(GetParam().says), std::string::npos)
      << picture.status().message();
  // The probe is held to failing only in cases with a set message. A truncated picture, which has
  // none, may still have a readable size in its header.
  if (!GetParam().says.empty()) {
    EXPECT_FALSE(probePicture(path).ok());
  }
  // Shrinking takes other paths through libvips than decoding at full size, and which of them
  // lets a loader failure slip by depends on the shrink factor.
  for (int side : {8, 64, 128, 200}) {
    // For the 600x600 truncated pictures these sides mean shrinking 75, about 9.4, about 4.7 and 3
    // times.
    EXPECT_FALSE(decodePictureResized(path, side, side).ok()) << side;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BadFiles, BadFileTest,
    ::testing::Values(
        BadFileCase{"missing", [](const std::filesystem::path&) {}, "no such file"},
        BadFileCase{"empty", [](const std::filesystem::path& p) { testing::writeFile(p, ""); }},
        BadFileCase{"text",
                    [](const std::filesystem::path& p) {
                      testing::writeFile(p, "this is not a picture\n");
                    }},
        BadFileCase{"directory",
                    [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
                    "not a regular file"},
        // Opening a FIFO would block until a writer comes.
        BadFileCase{"fifo", [](const std::filesystem::path& p) { mkfifo(p.c_str(), 0600); },
                    "not a regular file"},
        BadFileCase{"truncated_png", [](const std::filesystem::path& p) { truncated(p, ".png"); }},
        BadFileCase{"truncated_jpeg", [](const std::filesystem::path& p) { truncated(p, ".jpg"); }},
        // 1 x 20,000,000 pixels, under --max-pixels but past what libpng reads; libpng says so
        // only in warnings, which the message must carry.
        BadFileCase{"png_taller_than_libpng_reads",
                    [](const std::filesystem::path& p) {
                      // The length is given because the data holds zero bytes, and a string built
                      // from the bare literal would end at the first of them.
                      testing::writeFile(
                          p, std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR"
                                         "\x00\x00\x00\x01\x01\x31\x2d\x00\x08\x00\x00\x00\x00"
                                         "\x01\x54\x57\x0c\x00\x00\x00\x00IEND\xae\x42\x60\x82",
                                         45));
                    },
                    "IHDR"}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vellum
