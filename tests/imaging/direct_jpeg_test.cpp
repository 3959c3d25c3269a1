// The direct JPEG path against libvips: the same faces from the same files, the files it must
// leave to libvips, and libvips not loaded at all for a run on plain JPEGs.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "imaging/decode.h"
#include "imaging/fit.h"
#include "imaging/jpeg_direct_decode.h"
#include "imaging/resampling_kernel.h"
#include "picture_source.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using vips::VImage;

// Runs vellum-convert with `arguments`, the dynamic loader naming on its stderr every library it
// maps (dlopen() included).
testing::ProcessResult runWithLibrariesShown(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = testing::convertCommand(arguments);
  argv.insert(argv.begin(), {"/usr/bin/env", "LD_DEBUG=libs"});
  return testing::runProcess(argv);
}

// How two pictures of the same size differ: the largest difference of any channel of any pixel,
// and the share of channel values that differ by more than one level.
struct Difference {
  int largest = 0;
  double beyondOneLevel = 0;
};

// How far the direct path may be from libvips. libvips' vertical pass rounds its Lanczos weights
// to 1/64, which the direct path does not; at the sharpest edges of a picture shrunk by less
// than four that puts a few values up to four levels apart.
constexpr int kMostLevelsApart = 4;
constexpr double kMostBeyondOneLevel = 0.005;

Difference differenceOf(const RgbaPicture& a, const RgbaPicture& b) {
  Difference difference;
  std::size_t beyond = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    const int apart = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    difference.largest = std::max(difference.largest, apart);
    if (apart > 1) ++beyond;
  }
  difference.beyondOneLevel = double(beyond) / double(a.rgba.size());
  return difference;
}

// A photo-like picture with sharp edges over it: small light squares every 16 pixels.
VImage detailedPicture(int width, int height) {
  const VImage photo = testing::photoLikePicture(width, height);
  const VImage xyz = VImage::xyz(width, height);
  const VImage spots = (xyz[0].boolean_const(VIPS_OPERATION_BOOLEAN_AND, {15}) < 3) &
                       (xyz[1].boolean_const(VIPS_OPERATION_BOOLEAN_AND, {15}) < 3);
  return spots.ifthenelse(VImage::black(width, height) + std::vector<double>{250, 250, 250}, photo)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

struct JpegCase {
  std::string name;
  int width;  // As stored.
  int height;
  std::string options;  // jpegsave options, e.g. "Q=90,subsample-mode=on".
  int orientation = 1;
  bool grey = false;
  FitMode fit = FitMode::kContain;
  int targetWidth = kFaceSide;
  int targetHeight = kFaceSide;
};

void PrintTo(const JpegCase& c, std::ostream* out) { *out << c.name; }

std::string makeJpeg(const testing::TemporaryFolder& dir, const JpegCase& c) {
  VImage picture = detailedPicture(c.width, c.height);
  if (c.grey) picture = picture.colourspace(VIPS_INTERPRETATION_B_W);
  if (c.orientation != 1) picture.set(VIPS_META_ORIENTATION, c.orientation);
  std::string path = (dir / "picture.jpg").string();
  testing::save(picture, path + "[" + c.options + "]");
  return path;
}

class DirectJpegTest : public ::testing::TestWithParam<JpegCase> {};

TEST_P(DirectJpegTest, GivesLibvipsFaceWithinALevel) {
  const JpegCase& c = GetParam();
  testing::TemporaryFolder dir;
  const std::string path = makeJpeg(dir, c);
  ASSERT_TRUE(openDirectJpeg(path).has_value()) << "the direct path refuses " << c.name;

  FitOptions options;
  options.width = c.targetWidth;
  options.height = c.targetHeight;
  options.mode = c.fit;
  options.background = {10, 20, 30, 40};
  Result<PictureSource> source = PictureSource::open(path);
  ASSERT_TRUE(source.ok()) << source.status().message();
  // Only fits that shrink take the direct path; a case that enlarged would test libvips alone.
  const FitPlacement placement = placeFit(source->size().width, source->size().height, options);
  ASSERT_LE(placement.scaledWidth, source->size().width);
  ASSERT_LE(placement.scaledHeight, source->size().height);
  Result<RgbaPicture> direct = source->fit(options);
  ASSERT_TRUE(direct.ok()) << direct.status().message();
  Result<RgbaPicture> libvips = fitPictureFile(path, options);
  ASSERT_TRUE(libvips.ok()) << libvips.status().message();
  ASSERT_EQ(direct->width, libvips->width);
  ASSERT_EQ(direct->height, libvips->height);
  const Difference difference = differenceOf(*direct, *libvips);
  EXPECT_LE(difference.largest, kMostLevelsApart) << testing::psnr(*direct, *libvips) << " dB";
  EXPECT_LE(difference.beyondOneLevel, kMostBeyondOneLevel)
      << testing::psnr(*direct, *libvips) << " dB";
}

INSTANTIATE_TEST_SUITE_P(
    Jpegs, DirectJpegTest,
    ::testing::Values(
        JpegCase{"subsampled_420", 1200, 900, "Q=90,subsample-mode=on"},
        JpegCase{"full_chroma_444", 1200, 900, "Q=90,subsample-mode=off"},
        JpegCase{"grey", 1200, 900, "Q=90", 1, true},
        JpegCase{"progressive", 1200, 900, "Q=85,interlace,subsample-mode=on"},
        JpegCase{"large_photo", 4000, 3000, "Q=90,subsample-mode=on"},
        JpegCase{"huge_photo", 6000, 4000, "Q=90,subsample-mode=on"},
        JpegCase{"small_photo", 400, 300, "Q=90,subsample-mode=on"},
        JpegCase{"odd_size", 1001, 667, "Q=90,subsample-mode=on"},
        JpegCase{"thin_strip", 24, 4000, "Q=90,subsample-mode=on"},
        JpegCase{"wide_strip_turned", 4000, 40, "Q=90,subsample-mode=on", 8},
        JpegCase{"orientation_2", 1200, 800, "Q=90,subsample-mode=on", 2},
        JpegCase{"orientation_3", 1200, 800, "Q=90,subsample-mode=on", 3},
        JpegCase{"orientation_4", 1200, 800, "Q=90,subsample-mode=on", 4},
        JpegCase{"orientation_5", 1200, 800, "Q=90,subsample-mode=on", 5},
        JpegCase{"orientation_6", 1200, 800, "Q=90,subsample-mode=on", 6},
        JpegCase{"orientation_7", 1200, 800, "Q=90,subsample-mode=on", 7},
        JpegCase{"orientation_8", 1200, 800, "Q=90,subsample-mode=on", 8},
        JpegCase{"cover", 1200, 800, "Q=90,subsample-mode=on", 6, false, FitMode::kCover},
        JpegCase{"stretch", 1200, 800, "Q=90,subsample-mode=on", 1, false, FitMode::kStretch},
        JpegCase{"poster_2x1", 3000, 2000, "Q=90,subsample-mode=on", 1, false, FitMode::kContain,
                 256, 128},
        JpegCase{"same_size", 128, 128, "Q=90,subsample-mode=on"},
        JpegCase{"srgb_profile", 1200, 900, "Q=90,subsample-mode=on,profile=srgb"},
        // As phones make them: turned by EXIF, progressive, subsampled, with an sRGB profile.
        JpegCase{"phone_photo", 2016, 1512, "Q=92,interlace,subsample-mode=on,profile=srgb", 6}),
    [](const ::testing::TestParamInfo<JpegCase>& info) { return info.param.name; });

// A JPEG with its EXIF segments (libvips writes one) taken out and `segment` (marker and all)
// put right after its start-of-image marker.
std::string withSegment(const std::string& jpeg, const std::string& segment) {
  std::string kept = jpeg.substr(0, 2) + segment;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at + 1]) != 0xDA) {
    const std::size_t length = std::size_t{static_cast<unsigned char>(jpeg[at + 2])} << 8 |
                               static_cast<unsigned char>(jpeg[at + 3]);
    const bool exif = static_cast<unsigned char>(jpeg[at + 1]) == 0xE1 &&
                      jpeg.compare(at + 4, 6, std::string("Exif\0\0", 6)) == 0;
    if (!exif) kept += jpeg.substr(at, 2 + length);
    at += 2 + length;
  }
  return kept + jpeg.substr(at);
}

// An APP1 EXIF segment whose first directory holds one orientation entry of `value` (and of
// `type`), little-endian.
std::string exifSegment(int value, int type = 3) {
  std::string tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  tiff += std::string{1, 0};                                   // One entry.
  tiff += std::string{0x12, 0x01, char(type), 0, 1, 0, 0, 0};  // Orientation, one value.
  tiff += std::string{char(value), 0, 0, 0};
  tiff += std::string(4, '\0');  // No next directory.
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = payload.size() + 2;
  return std::string{char(0xFF), char(0xE1), char(length >> 8), char(length & 0xFF)} + payload;
}

struct LibvipsCase {
  std::string name;
  std::function<void(const std::filesystem::path&)> make;
  int targetSide = kFaceSide;
  FitMode fit = FitMode::kContain;
};

void PrintTo(const LibvipsCase& c, std::ostream* out) { *out << c.name; }

// A 600 x 400 JPEG with `segment` put in.
void jpegWith(const std::filesystem::path& path, const std::string& segment) {
  const std::string plain = path.string() + ".plain.jpg";
  testing::save(detailedPicture(600, 400), plain);
  testing::writeFile(path, withSegment(testing::readFile(plain), segment));
}

class LibvipsPathTest : public ::testing::TestWithParam<LibvipsCase> {};

// Pictures the direct path cannot show as libvips does come out exactly as libvips makes them.
TEST_P(LibvipsPathTest, GivesLibvipsFaceExactly) {
  testing::TemporaryFolder dir;
  const std::filesystem::path path = dir / "picture.jpg";
  GetParam().make(path);
  FitOptions options;
  options.width = GetParam().targetSide;
  options.height = GetParam().targetSide;
  options.mode = GetParam().fit;
  Result<PictureSource> source = PictureSource::open(path);
  ASSERT_TRUE(source.ok()) << source.status().message();
  Result<RgbaPicture> ours = source->fit(options);
  ASSERT_TRUE(ours.ok()) << ours.status().message();
  Result<RgbaPicture> libvips = fitPictureFile(path, options);
  ASSERT_TRUE(libvips.ok()) << libvips.status().message();
  EXPECT_EQ(ours->rgba, libvips->rgba);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, LibvipsPathTest,
    ::testing::Values(
        LibvipsCase{"gif",
                    [](const std::filesystem::path& p) {
                      testing::save(detailedPicture(600, 400), p.string() + ".gif");
                      std::filesystem::rename(p.string() + ".gif", p);
                    }},
        LibvipsCase{"cmyk",
                    [](const std::filesystem::path& p) {
                      testing::save(detailedPicture(600, 400).icc_transform(
                                        "cmyk", VImage::option()->set("input_profile", "srgb")),
                                    p.string());
                    }},
        LibvipsCase{"p3_profile",
                    [](const std::filesystem::path& p) {
                      testing::save(detailedPicture(600, 400), p.string() + "[profile=p3]");
                    }},
        // Named as sRGB profiles are, but with Display P3's colours: libvips applies it.
        LibvipsCase{"p3_profile_named_srgb",
                    [](const std::filesystem::path& p) {
                      testing::save(
                          testing::withProfile(detailedPicture(600, 400),
                                               testing::displayP3Profile("sRGB IEC61966-2.1")),
                          p.string());
                    }},
        LibvipsCase{"orientation_out_of_range",
                    [](const std::filesystem::path& p) { jpegWith(p, exifSegment(9)); }},
        LibvipsCase{"orientation_of_wrong_type",
                    [](const std::filesystem::path& p) { jpegWith(p, exifSegment(6, 4)); }},
        LibvipsCase{
            "two_exif_segments",
            [](const std::filesystem::path& p) { jpegWith(p, exifSegment(6) + exifSegment(3)); }},
        // The direct path only shrinks: libvips enlarges with its own filter.
        LibvipsCase{"enlarged",
                    [](const std::filesystem::path& p) {
                      testing::save(detailedPicture(100, 80), p.string());
                    }},
        LibvipsCase{"stretched_taller",
                    [](const std::filesystem::path& p) {
                      testing::save(detailedPicture(600, 400), p.string());
                    },
                    500, FitMode::kStretch}),
    [](const ::testing::TestParamInfo<LibvipsCase>& info) { return info.param.name; });

struct KernelRouteCase {
  std::string name;
  int width;  // Of the JPEG, 90 % quality.
  int height;
  std::vector<std::string> arguments;  // vellum-convert's options besides the files.
  ResamplingKernel kernel;             // What the arguments ask for.
  bool viaLibvips;                     // Whether the run loads libvips.
};

void PrintTo(const KernelRouteCase& c, std::ostream* out) { *out << c.name; }

class KernelRouteTest : public ::testing::TestWithParam<KernelRouteCase> {};

// The direct path takes only what it gives as libvips would: a kernel other than Lanczos-3
// sends a JPEG to libvips, whose face the run then gives exactly, while options that do not
// change a plain JPEG's face (a CMYK profile, the first frame) leave it on the direct path.
TEST_P(KernelRouteTest, KernelDecidesWhoDecodes) {
  const KernelRouteCase& c = GetParam();
  testing::TemporaryFolder dir;
  const std::string path = (dir / "photo.jpg").string();
  testing::save(detailedPicture(c.width, c.height), path + "[Q=90]");
  const std::filesystem::path out = dir / "face.bin";
  std::vector<std::string> arguments = c.arguments;
  arguments.insert(arguments.end(), {path, out.string()});
  const testing::ProcessResult run = runWithLibrariesShown(arguments);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(testing::contains(run.err, "libvips"), c.viaLibvips) << run.err;

  FitOptions options;
  options.width = kFaceSide;
  options.height = kFaceSide;
  options.decoding.kernel = c.kernel;
  Result<RgbaPicture> libvips = fitPictureFile(path, options);
  ASSERT_TRUE(libvips.ok()) << libvips.status().message();
  RgbaPicture face;
  face.width = kFaceSide;
  face.height = kFaceSide;
  const std::string bytes = testing::readFile(out);
  face.rgba.assign(bytes.begin(), bytes.end());
  ASSERT_EQ(face.rgba.size(), libvips->rgba.size());
  if (c.viaLibvips) {
    EXPECT_EQ(face.rgba, libvips->rgba);
  } else {
    const Difference difference = differenceOf(face, *libvips);
    EXPECT_LE(difference.largest, kMostLevelsApart);
    EXPECT_LE(difference.beyondOneLevel, kMostBeyondOneLevel);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelRouteTest,
    ::testing::Values(
        KernelRouteCase{"default_reduction", 1200, 900, {}, ResamplingKernel::kAutomatic, false},
        KernelRouteCase{"lanczos3_reduction",
                        1200,
                        900,
                        {"--kernel", "lanczos3"},
                        ResamplingKernel::kLanczos3,
                        false},
        KernelRouteCase{"nearest_reduction",
                        1200,
                        900,
                        {"--kernel", "nearest"},
                        ResamplingKernel::kNearest,
                        true},
        KernelRouteCase{
            "linear_reduction", 1200, 900, {"--kernel", "linear"}, ResamplingKernel::kLinear, true},
        KernelRouteCase{"nearest_enlargement",
                        100,
                        80,
                        {"--kernel", "nearest"},
                        ResamplingKernel::kNearest,
                        true},
        KernelRouteCase{"cmyk_profile_and_first_frame",
                        1200,
                        900,
                        {"--cmyk-profile", "press", "--frame", "1"},
                        ResamplingKernel::kAutomatic,
                        false}),
    [](const ::testing::TestParamInfo<KernelRouteCase>& info) { return info.param.name; });

// Headers larger than the first read (here 180 kB of comments before the frame) still take the
// direct path, and give the face libvips gives.
TEST(DirectJpegHeaderTest, LargeHeaderIsReadWhole) {
  testing::TemporaryFolder dir;
  const std::filesystem::path path = dir / "commented.jpg";
  std::string comments;
  for (int i = 0; i < 3; ++i) {
    const std::string text(60000, char('a' + i));
    const std::size_t length = text.size() + 2;
    comments += std::string{char(0xFF), char(0xFE), char(length >> 8), char(length & 0xFF)} + text;
  }
  jpegWith(path, exifSegment(6) + comments);
  ASSERT_TRUE(openDirectJpeg(path).has_value());
  FitOptions options;
  options.width = kFaceSide;
  options.height = kFaceSide;
  Result<PictureSource> source = PictureSource::open(path);
  ASSERT_TRUE(source.ok()) << source.status().message();
  EXPECT_EQ(source->size().width, 400);  // Turned a quarter by its orientation.
  Result<RgbaPicture> direct = source->fit(options);
  ASSERT_TRUE(direct.ok()) << direct.status().message();
  Result<RgbaPicture> libvips = fitPictureFile(path, options);
  ASSERT_TRUE(libvips.ok()) << libvips.status().message();
  const Difference difference = differenceOf(*direct, *libvips);
  EXPECT_LE(difference.largest, kMostLevelsApart);
  EXPECT_LE(difference.beyondOneLevel, kMostBeyondOneLevel);
}

// Damage is judged by libvips, as it always was: a truncated JPEG fails as damaged, and
// one with a few damaged bytes in its scan gives what libvips makes of it.
TEST(DirectJpegDamageTest, DamagedJpegsAreJudgedByLibvips) {
  testing::TemporaryFolder dir;
  const std::string whole = (dir / "whole.jpg").string();
  testing::save(detailedPicture(1200, 900), whole + "[Q=90]");
  const std::string bytes = testing::readFile(whole);
  FitOptions options;
  options.width = kFaceSide;
  options.height = kFaceSide;

  const std::filesystem::path truncated = dir / "truncated.jpg";
  testing::writeFile(truncated, bytes.substr(0, bytes.size() * 2 / 5));
  Result<PictureSource> source = PictureSource::open(truncated);
  ASSERT_TRUE(source.ok()) << source.status().message();
  Result<RgbaPicture> picture = source->fit(options);
  ASSERT_FALSE(picture.ok());
  EXPECT_TRUE(testing::contains(picture.status().message(), truncated.string()))
      << picture.status().message();
  EXPECT_TRUE(testing::contains(picture.status().message(), kDamagedPictureReason))
      << picture.status().message();

  const std::filesystem::path scratched = dir / "scratched.jpg";
  std::string damaged = bytes;
  for (std::size_t at = damaged.size() / 2; at < damaged.size() / 2 + 64; at += 8) {
    damaged[at] = char(damaged[at] ^ 0x5A);
  }
  testing::writeFile(scratched, damaged);
  Result<PictureSource> scratchedSource = PictureSource::open(scratched);
  ASSERT_TRUE(scratchedSource.ok()) << scratchedSource.status().message();
  Result<RgbaPicture> ours = scratchedSource->fit(options);
  Result<RgbaPicture> libvips = fitPictureFile(scratched, options);
  ASSERT_EQ(ours.ok(), libvips.ok()) << (ours.ok() ? libvips : ours).status().message();
  if (ours.ok()) {
    EXPECT_EQ(ours->rgba, libvips->rgba);
  }
}

// A JPEG that another program truncates after it was opened fails with a message instead of
// ending the process on SIGBUS. Run in a child of its own: the decoder abandoned part way leaves
// its row table allocated, which a leak checker would report.
TEST(DirectJpegDamageTest, FileTruncatedWhileOpenFailsCleanly) {
  testing::TemporaryFolder dir;
  const std::string path = (dir / "shrinking.jpg").string();
  testing::save(detailedPicture(2000, 1500), path + "[Q=90]");
  EXPECT_EXIT(
      {
        std::optional<DirectJpeg> jpeg = openDirectJpeg(path);
        if (!jpeg || truncate(path.c_str(), 2000) != 0) _exit(2);
        Result<RgbaPicture> picture = decodeDirectJpeg(*jpeg, 128, 96);
        const std::string message = picture.status().message();
        _exit(!picture.ok() && testing::contains(message, path) &&
                      testing::contains(message, "shrank")
                  ? 0
                  : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A run on plain JPEGs never loads libvips; any other picture loads it.
TEST(DirectJpegLoadingTest, LibvipsLoadsOnlyForPicturesThatNeedIt) {
  testing::TemporaryFolder dir;
  const std::string jpeg = (dir / "photo.jpg").string();
  const std::string gif = (dir / "drawing.gif").string();
  testing::save(detailedPicture(1200, 900), jpeg + "[Q=90]");
  testing::save(detailedPicture(300, 200), gif);
  const std::string copy = (dir / "copy.jpg").string();
  std::filesystem::copy_file(jpeg, copy);
  const testing::ProcessResult jpegsOnly =
      runWithLibrariesShown({"-o", (dir / "out").string(), jpeg, copy});
  ASSERT_EQ(jpegsOnly.exitCode, 0) << jpegsOnly.err;
  EXPECT_TRUE(testing::contains(jpegsOnly.err, "libturbojpeg")) << jpegsOnly.err;
  EXPECT_FALSE(testing::contains(jpegsOnly.err, "libvips")) << jpegsOnly.err;
  const testing::ProcessResult withGif =
      runWithLibrariesShown({"-o", (dir / "out").string(), jpeg, gif});
  ASSERT_EQ(withGif.exitCode, 0) << withGif.err;
  EXPECT_TRUE(testing::contains(withGif.err, "libvips")) << withGif.err;
}

}  // namespace
}  // namespace vellum
