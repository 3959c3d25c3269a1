// Bounded work for every shape (a thin picture under cover costs what its output costs), the
// resampling kernel that keeps pixel art crisp, frames of animations, and the options that
// choose them.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "imaging/decode.h"
#include "imaging/face_file.h"
#include "imaging/fit.h"
#include "imaging/resampling_kernel.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using testing::contains;
using testing::describe;
using testing::pixelAt;
using testing::runConvert;
using testing::TemporaryFolder;
using vips::VImage;

// Sanitizers' shadow memory and quarantine make any program's peak several megabytes larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Packs the four channels into one integer so that colours can be members of a std::set, with red
// in the top byte and alpha in the lowest: {255, 0, 0, 128} becomes 0xFF000080. The widening comes
// before each shift, since a byte promoted to int would overflow when shifted by 24.
std::uint32_t packed(const Rgba& c) {
  return std::uint32_t{c.r} << 24 | std::uint32_t{c.g} << 16 | std::uint32_t{c.b} << 8 | c.a;
}

// Alpha is part of the key, so transparent ground counts as a colour of its own, and so would two
// pixels alike in everything but opacity.
std::set<std::uint32_t> coloursOf(const RgbaPicture& picture) {
  std::set<std::uint32_t> colours;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) colours.insert(packed(pixelAt(picture, x, y)));
  }
  return colours;
}

// Same collection over a converted face, whose sides are both kFaceSide.
std::set<std::uint32_t> coloursOf(const Face& face) {
  std::set<std::uint32_t> colours;
  for (int y = 0; y < kFaceSide; ++y) {
    for (int x = 0; x < kFaceSide; ++x) colours.insert(packed(pixelAt(face, x, y)));
  }
  return colours;
}

// A `width` x `height` 8-bit sRGB picture (3 bands, or 4 with alpha) of the given pixels.
VImage pictureOf(const std::vector<std::uint8_t>& pixels, int width, int height, int bands) {
  // The copying constructor is needed because callers pass a local vector that is gone before the
  // returned image is used. The size of `pixels` must be exactly width * height * bands bytes. The
  // copy() after it only retags the image as sRGB; the pixel values stay as they are.
  return VImage(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands,
                                                VIPS_FORMAT_UCHAR))
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// An 8x8 checkerboard of black and white pixels.
VImage checkerboard() {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 8; ++y) {
    // One value is repeated for three bands, so each pixel is pure black or pure white. Even x + y
    // is black, which makes the top-left pixel black.
    for (int x = 0; x < 8; ++x) pixels.insert(pixels.end(), 3, (x + y) % 2 == 0 ? 0 : 255);
  }
  return pictureOf(pixels, 8, 8, 3);
}

// A 16x16 sprite in five colours on a transparent ground, as game icons come.
VImage sprite() {
  const Rgba palette[] = {{0, 0, 0, 0},
                          {30, 30, 40, 255},
                          {220, 60, 40, 255},
                          {250, 210, 60, 255},
                          {60, 160, 220, 255}};
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int dx = x - 8;
      const int dy = y - 8;
      // Squared distance from (8, 8), which spares a square root: 49 stands for radius 7 and 36
      // for radius 6.
      const int ring = dx * dx + dy * dy;
      // Outside radius 7 is transparent, between 6 and 7 is the dark outline, and inside is filled
      // from entries 2 to 4. Pixel (0, 0) has ring 128 and is clear, (15, 8) has 49 and is
      // outline, (8, 8) has 0 and takes entry 2 + 32 % 3 = 4. The x * 3 term drops out modulo 3,
      // so the fill runs in horizontal stripes.
      const Rgba& c = ring > 49   ? palette[0]
                      : ring > 36 ? palette[1]
                                  : palette[2 + (x * 3 + y) % 3];
      pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
    }
  }
  return pictureOf(pixels, 16, 16, 4);
}

// The switch is inclusive at exactly 2.0, with 1.99 pinning the other side. A kernel asked for by
// name comes back unchanged at whatever scale, even nearest when shrinking to half.
TEST(ResamplingKernelTest, AutomaticIsNearestFromTwiceTheSizeUp) {
  struct Case {
    ResamplingKernel requested;
    double scale;
    ResamplingKernel expected;
  };
  using K = ResamplingKernel;
  for (const Case& c :
       {Case{K::kAutomatic, 16.0, K::kNearest}, Case{K::kAutomatic, 2.0, K::kNearest},
        Case{K::kAutomatic, 1.99, K::kLanczos3}, Case{K::kAutomatic, 1.0, K::kLanczos3},
        Case{K::kAutomatic, 0.1, K::kLanczos3}, Case{K::kCubic, 8.0, K::kCubic},
        Case{K::kLanczos3, 8.0, K::kLanczos3}, Case{K::kNearest, 0.5, K::kNearest}}) {
    EXPECT_EQ(effectiveKernel(c.requested, c.scale), c.expected) << c.scale;
  }
}

struct CrispCase {
  std::string name;
  // A function and not a picture, so the image is built when the test runs and not while the
  // parameters are being registered.
  std::function<VImage()> make;
  FitMode mode;
};

void PrintTo(const CrispCase& c, std::ostream* out) { *out << c.name; }

class CrispEnlargementTest : public ::testing::TestWithParam<CrispCase> {};

// Enlarged by the default kernel, pixel art keeps its own colours and nothing in between;
// a smoothing kernel, asked for, makes new ones.
TEST_P(CrispEnlargementTest, KeepsOnlyThePicturesOwnColours) {
  TemporaryFolder dir;
  const std::string path = (dir / "small.png").string();
  testing::save(GetParam().make(), path);
  Result<RgbaPicture> original = decodePicture(path);
  ASSERT_TRUE(original.ok()) << original.status().message();
  // The reference colours come from the decoded file and not from the palette in the code, so both
  // sides of the comparison have been through the same saving and decoding.
  const std::set<std::uint32_t> own = coloursOf(*original);

  FitOptions options;
  options.width = kFaceSide;
  options.height = kFaceSide;
  // The sources are square, like the target, so contain leaves no bands of background that would
  // add a colour to the result.
  options.mode = GetParam().mode;
  Result<RgbaPicture> crisp = fitPictureFile(path, options);
  ASSERT_TRUE(crisp.ok()) << crisp.status().message();
  // Equality of sets fails both for a blended colour that is new and for an original colour that
  // got lost.
  EXPECT_EQ(coloursOf(*crisp), own);

  // Only the kernel changes between the two runs, so the extra colours below can come from nothing
  // else. This also shows that the pictures are able to reveal smoothing.
  options.decoding.kernel = ResamplingKernel::kLanczos3;
  Result<RgbaPicture> smooth = fitPictureFile(path, options);
  ASSERT_TRUE(smooth.ok()) << smooth.status().message();
  EXPECT_GT(coloursOf(*smooth).size(), own.size());
}

INSTANTIATE_TEST_SUITE_P(
    PixelArt, CrispEnlargementTest,
    ::testing::Values(CrispCase{"checkerboard_contain", checkerboard, FitMode::kContain},
                      CrispCase{"checkerboard_cover", checkerboard, FitMode::kCover},
                      CrispCase{"sprite_contain", sprite, FitMode::kContain},
                      CrispCase{"sprite_stretch", sprite, FitMode::kStretch}),
    [](const ::testing::TestParamInfo<CrispCase>& info) { return info.param.name; });

TEST(CrispEnlargementTest, CheckerboardBecomesSixteenPixelSquares) {
  TemporaryFolder dir;
  const std::string path = (dir / "board.png").string();
  testing::save(checkerboard(), path);
  const testing::ProcessResult run = runConvert({path, (dir / "board.bin").string()});
  // The whole command line program runs here with no options, so its defaults for mode and kernel
  // are what is being checked.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Result<Face> face = readFaceFile(dir / "board.bin");
  ASSERT_TRUE(face.ok()) << face.status().message();
  EXPECT_EQ(coloursOf(*face).size(), 2u);
  int wrong = 0;
  for (int y = 0; y < kFaceSide; ++y) {
    for (int x = 0; x < kFaceSide; ++x) {
      // Dividing by 16 maps an output pixel back to its source pixel: (15, 0) gives 0 + 0, black,
      // and (16, 0) gives 1 + 0, white. An edge off by a single pixel is therefore counted as
      // wrong.
      const std::uint8_t expected = (x / 16 + y / 16) % 2 == 0 ? 0 : 255;
      // The comparison adds 0 or 1, so a bad picture gives one failure with a total in place of
      // thousands of messages.
      wrong += pixelAt(*face, x, y) != Rgba{expected, expected, expected, 255};
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Runs vellum-convert with `arguments`, its output and error into files in `dir`; returns its
// exit code and sets `peakKib` to the most memory it held at once. GNU time starts it: a child
// this process spawns directly would count this process's own memory in its peak (the kernel
// keeps the highest resident size across exec, and posix_spawn's child begins in our memory).
int runConvertMeasured(const std::vector<std::string>& arguments, const TemporaryFolder& dir,
                       long& peakKib) {
  const int written = O_WRONLY | O_CREAT | O_TRUNC;
  // %M is the peak resident size in KiB. Writing it to its own file with -o keeps it out of the
  // program's stderr, which the caller expects to be empty.
  std::vector<std::string> command = {"/usr/bin/time", "-f", "%M", "-o", (dir / "peak").string()};
  for (const std::string& part : testing::convertCommand(arguments)) command.push_back(part);
  const Result<pid_t> pid = testing::spawnChild(
      command, {{.child = STDOUT_FILENO, .file = (dir / "stdout").string(), .flags = written},
                {.child = STDERR_FILENO, .file = (dir / "stderr").string(), .flags = written}});
  // -1 stands for failing to start, failing to wait, or ending by a signal; it cannot be confused
  // with a real exit code, which lies in 0 to 255. On the two early returns `peakKib` is left
  // untouched.
  if (!pid.ok()) return -1;
  int status = 0;
  if (waitpid(*pid, &status, 0) != *pid) return -1;
  peakKib = std::atol(testing::readFile(dir / "peak").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ThinCase {
  std::string name;
  int width;
  int height;
  std::string grid;  // empty: one face
};

void PrintTo(const ThinCase& c, std::ostream* out) { *out << c.name; }

class ThinPictureTest : public ::testing::TestWithParam<ThinCase> {};

// A picture 100,000 pixels long and one or two across, under cover, shows only its centre: one
// colour, exactly, on every face. Enlarging it whole first would cost gigabytes.
TEST_P(ThinPictureTest, CoverShowsTheCentresColourInLittleMemory) {
  const ThinCase& c = GetParam();
  TemporaryFolder dir;
  // Bands of 1,000 pixels, each a colour of its own, the centre in the middle of one.
  const VImage along = VImage::xyz(c.width, c.height)[c.width > c.height ? 0 : 1];
  // Adding 500 before the division shifts the band edges so that the centre falls mid-band:
  // positions 49,500 to 50,499 all become band 50, and 50,000 is the centre of 100,000. The cast
  // to int drops the fraction.
  const VImage band = ((along + 500) / 1000).cast(VIPS_FORMAT_INT);
  // Three channels are derived from the band number by different factors. The masks matter because
  // the cast to 8 bits would clip large values to 255 instead of wrapping them: 50 * 37 = 1850
  // becomes 58 and 50 * 91 = 4550 becomes 198, so band 50 is (58, 198, 50).
  const VImage picture =
      (band * 37)
          .boolean_const(VIPS_OPERATION_BOOLEAN_AND, {255})
          .bandjoin((band * 91).boolean_const(VIPS_OPERATION_BOOLEAN_AND, {255}))
          .bandjoin(band.boolean_const(VIPS_OPERATION_BOOLEAN_AND, {255}))
          .cast(VIPS_FORMAT_UCHAR)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const std::string path = (dir / "thin.png").string();
  testing::save(picture, path);
  // Repeats the picture's formula in integers, so the two must change together. For length 60,000
  // the centre is 30,000 and the band is 30. A square target under cover shows a stretch only as
  // long as the picture is wide, one or two pixels here, far from the band's edges.
  const int centreBand = (std::max(c.width, c.height) / 2 + 500) / 1000;
  const Rgba centre{static_cast<std::uint8_t>(centreBand * 37 & 255),
                    static_cast<std::uint8_t>(centreBand * 91 & 255),
                    static_cast<std::uint8_t>(centreBand & 255), 255};

  std::vector<std::string> arguments = {"--fit", "cover"};
  if (!c.grid.empty()) arguments.insert(arguments.end(), {"--grid", c.grid});
  arguments.insert(arguments.end(), {path, (dir / "face.bin").string()});
  long peakKib = 0;
  ASSERT_EQ(runConvertMeasured(arguments, dir, peakKib), 0) << testing::readFile(dir / "stderr");
  // Success must also be silent: a warning on stderr fails the test even when the faces are right.
  EXPECT_EQ(testing::readFile(dir / "stderr"), "");
  // The limit is 64 MiB, given in KiB. Under sanitizers only this check is skipped; the colours
  // are still compared.
  if (!kSanitized) {
    EXPECT_LT(peakKib, 64 * 1024);
  }

  std::vector<std::filesystem::path> faces;
  if (c.grid.empty()) {
    faces.push_back(dir / "face.bin");
  } else {
    // A grid writes one file per face, with row and column from 0 put into the output name, as in
    // face-0-7.bin. The counts are fixed at 8, so a case with another grid size needs this loop
    // changed too.
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        faces.push_back(dir /
                        ("face-" + std::to_string(row) + "-" + std::to_string(column) + ".bin"));
      }
    }
  }
  for (const std::filesystem::path& file : faces) {
    Result<Face> face = readFaceFile(file);
    ASSERT_TRUE(face.ok()) << face.status().message();
    // Compared without tolerance: a single blended pixel would add a second colour to the set.
    EXPECT_EQ(coloursOf(*face), std::set<std::uint32_t>{packed(centre)})
        << file << ": top-left " << describe(pixelAt(*face, 0, 0)) << ", expected "
        << describe(centre);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThinPictureTest,
                         ::testing::Values(ThinCase{"tall_one_face", 1, 100000, ""},
                                           ThinCase{"tall_8x8_grid", 1, 100000, "8x8"},
                                           ThinCase{"wide_one_face", 100000, 1, ""},
                                           ThinCase{"two_across_8x8_grid", 2, 60000, "8x8"}),
                         [](const ::testing::TestParamInfo<ThinCase>& info) {
                           return info.param.name;
                         });

// Three frames, red, green and blue, 16 pixels square.
VImage threeFrames() {
  std::vector<std::uint8_t> pixels;
  for (const Rgba& c : {Rgba{220, 20, 20, 255}, Rgba{20, 200, 20, 255}, Rgba{20, 20, 220, 255}}) {
    for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {c.r, c.g, c.b});
  }
  VImage frames = pictureOf(pixels, 16, 48, 3);
  // The frames are stacked in one image 48 pixels high. The page height is what divides it into
  // three frames of 16; without it the picture would be saved as one tall still.
  frames.set(VIPS_META_PAGE_HEIGHT, 16);
  return frames;
}

TEST(FrameTest, PicksTheFrameAskedFor) {
  TemporaryFolder dir;
  for (const std::string file : {"anim.gif", "anim.webp[lossless]"}) {
    testing::save(threeFrames(), (dir / file).string());
    // The bracketed part is a libvips save option and not part of the file name. For "anim.gif"
    // find() returns npos, so substr() keeps the whole name.
    const std::filesystem::path path = dir / file.substr(0, file.find('['));
    const Rgba expected[] = {{220, 20, 20, 255}, {20, 200, 20, 255}, {20, 20, 220, 255}};
    for (int frame = 0; frame < 3; ++frame) {
      DecodeOptions options;
      // Frames are counted from 0 here, while messages and the command line count from 1.
      options.frame = frame;
      Result<PictureSize> size = probePicture(path, options);
      ASSERT_TRUE(size.ok()) << size.status().message();
      EXPECT_EQ(size->frames, 3);
      // The height reported is that of one frame, not the 48 of the stack.
      EXPECT_EQ(size->height, 16);
      Result<RgbaPicture> picture = decodePicture(path, options);
      ASSERT_TRUE(picture.ok()) << picture.status().message();
      EXPECT_TRUE(testing::near(pixelAt(*picture, 8, 8), expected[frame], 12))
          << file << " frame " << frame << ": " << describe(pixelAt(*picture, 8, 8));
    }
    DecodeOptions beyond;
    // The first index past the end, which the message reports as frame 4.
    beyond.frame = 3;
    Result<RgbaPicture> missing = decodePicture(path, beyond);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(contains(missing.status().message(), path.string()));
    EXPECT_TRUE(contains(missing.status().message(), "has 3 frames, so there is no frame 4"))
        << missing.status().message();
  }
}

TEST(FrameTest, CommandLineSaysHowManyFramesThereWere) {
  TemporaryFolder dir;
  const std::string path = (dir / "anim.gif").string();
  testing::save(threeFrames(), path);
  // Without --frame the first frame is converted and the run succeeds, yet a note on stderr tells
  // the user that there were others.
  const testing::ProcessResult first = runConvert({path, (dir / "first.bin").string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(contains(first.err, path + " has 3 frames or pages; converted frame 1")) << first.err;
  const testing::ProcessResult third =
      runConvert({"--frame", "3", path, (dir / "third.bin").string()});
  ASSERT_EQ(third.exitCode, 0) << third.err;
  EXPECT_TRUE(contains(third.err, "converted frame 3")) << third.err;
  Result<Face> face = readFaceFile(dir / "third.bin");
  ASSERT_TRUE(face.ok()) << face.status().message();
  // The third frame is the blue one, so a command line number taken as an index from 0 would not
  // pass.
  EXPECT_TRUE(testing::near(pixelAt(*face, 64, 64), Rgba{20, 20, 220, 255}, 12));
}

struct OptionCase {
  std::vector<std::string> options;
  int exitCode;
  std::string says;  // on stderr, when not empty
};

// Every number must be a number, every choice one of those offered; a CSS colour name is a
// colour.
TEST(ConvertOptionsTest, RefusesEmptyOrMalformedValues) {
  TemporaryFolder dir;
  const std::string path = (dir / "in.png").string();
  testing::save(testing::cellPicture(1, 1, 16), path);
  // Exit code 2 means the command line itself was refused, 1 that it was understood but the
  // picture could not be converted. So --frame 0 gives 2, while --frame 2 is a proper number that
  // this single-frame picture cannot satisfy and gives 1. 99999999999 is all digits but too large
  // for a 32-bit integer. The file none.icc is never created in the fresh folder.
  for (const OptionCase& c : {
           OptionCase{{"--max-pixels", ""}, 2, "bad --max-pixels ''"},
           OptionCase{{"--max-pixels", "12abc"}, 2, "bad --max-pixels"},
           OptionCase{{"--max-pixels", "-5"}, 2, "bad --max-pixels"},
           OptionCase{{"--frame", ""}, 2, "bad --frame ''"},
           OptionCase{{"--frame", "0"}, 2, "bad --frame '0'"},
           OptionCase{{"--frame", "1.5"}, 2, "bad --frame"},
           OptionCase{{"--frame", "99999999999"}, 2, "bad --frame"},
           OptionCase{{"--frame", "2"}, 1, "has 1 frame, so there is no frame 2"},
           OptionCase{{"--kernel", ""}, 2, "bad --kernel"},
           OptionCase{{"--kernel", "bicubic"}, 2, "bad --kernel 'bicubic'"},
           OptionCase{{"--cmyk-profile", (dir / "none.icc").string()}, 2, "none.icc: cannot open"},
           OptionCase{{"--background", "reddish"}, 2, "bad colour 'reddish'"},
           OptionCase{{"--background", "red", "--kernel", "nearest", "--frame", "1"}, 0, ""},
           OptionCase{{"--cmyk-profile", "press"}, 0, ""},
           OptionCase{{"--cmyk-profile", "formula"}, 0, ""},
       }) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {path, (dir / "out.bin").string()});
    const testing::ProcessResult run = runConvert(arguments);
    // The message reads the first two options, so each case must have at least two entries.
    EXPECT_EQ(run.exitCode, c.exitCode) << c.options[0] << " '" << c.options[1] << "': " << run.err;
    // An empty `says` is not a skipped check: accepted options must leave stderr empty.
    if (c.says.empty()) {
      EXPECT_EQ(run.err, "") << c.options[0];
    } else {
      EXPECT_TRUE(contains(run.err, c.says)) << run.err;
    }
  }
}

}  // namespace
}  // namespace vellum
