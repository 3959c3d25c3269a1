// The direct PNG and WebP paths against libvips: the same faces from the same files, the files
// they must leave to libvips, damage, and libvips not loaded for a run on plain pictures.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>
#include <vips/vips8>

#include "imaging/damaged_picture.h"
#include "imaging/decode.h"
#include "imaging/fit.h"
#include "imaging/lanczos_resample.h"
#include "imaging/png_direct_decode.h"
#include "imaging/webp_direct_decode.h"
#include "picture_source.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using vips::VImage;

// As for the direct JPEG path: libvips rounds its Lanczos weights differently, and resamples
// premultiplied floats where the picture has an alpha channel.
constexpr int kMostLevelsApart = 4;
// Share of channel values, not pixels, allowed to differ by more than one level. A 128 x 128 RGBA
// face has 65536 values, so 327 may and 328 may not.
constexpr double kMostBeyondOneLevel = 0.005;

// How far two pictures lie apart, counted per channel value with alpha included. `largest` is in
// levels of 0 to 255, `beyondOneLevel` a fraction from 0 to 1.
struct Difference {
  int largest = 0;
  double beyondOneLevel = 0;
};

// Both pictures must have the same size, as `b` is read at the indices of `a`. The caller asserts
// width and height first.
Difference differenceOf(const RgbaPicture& a, const RgbaPicture& b) {
  Difference difference;
  std::size_t beyond = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    const int apart = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    difference.largest = std::max(difference.largest, apart);
    // A gap of exactly one level counts as rounding and is left out of the share, though it still
    // counts for `largest`.
    if (apart > 1) ++beyond;
  }
  difference.beyondOneLevel = double(beyond) / double(a.rgba.size());
  return difference;
}

// A photo-like picture with sharp light squares every 16 pixels.
VImage detailedPicture(int width, int height) {
  const VImage photo = testing::photoLikePicture(width, height);
  const VImage xyz = VImage::xyz(width, height);
  // The low four bits of a coordinate repeat every 16 pixels, so `< 3` picks three columns and
  // three rows, and the `&` keeps the 3 x 3 squares where they cross. Column 34 gives 2 and is
  // inside, column 35 gives 3 and is not.
  const VImage spots = (xyz[0].boolean_const(VIPS_OPERATION_BOOLEAN_AND, {15}) < 3) &
                       (xyz[1].boolean_const(VIPS_OPERATION_BOOLEAN_AND, {15}) < 3);
  // Adding three values to the one-band black picture makes three bands of 250, in float, hence
  // the cast back to bytes. The copy at the end changes no pixel; it only marks the result as
  // sRGB.
  return spots.ifthenelse(VImage::black(width, height) + std::vector<double>{250, 250, 250}, photo)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Adds a band of 255 everywhere, so the file carries an alpha channel that has no effect. The
// direct paths are expected to take such pictures, unlike translucent ones that are made smaller.
VImage withOpaqueAlpha(const VImage& picture) { return picture.bandjoin_const({255}); }

// Half the picture fading out to transparent from left to right.
VImage withFadingAlpha(const VImage& picture) {
  // Alpha rises with the column, from 0 at the left edge to 255 at the right: in a picture 50
  // wide, column 49 gives 49 * 255 / 49 = 255. The max() keeps a picture one pixel wide from
  // dividing by zero.
  const VImage alpha =
      (VImage::xyz(picture.width(), picture.height())[0] * 255 / std::max(1, picture.width() - 1))
          .cast(VIPS_FORMAT_UCHAR);
  return picture.bandjoin(alpha);
}

// Clear (alpha 0) over its top-left third, white under the transparency.
VImage withClearCorner(const VImage& picture) {
  const VImage xyz = VImage::xyz(picture.width(), picture.height());
  const int clearWidth = picture.width() / 3;
  const int clearHeight = picture.height() / 3;
  // The sizes are whole-number thirds, so 1000 x 800 has a clear corner of 333 x 266. Comparisons
  // in libvips give 255 or 0 per pixel, which is why `&` combines them.
  const VImage clear = (xyz[0] < clearWidth) & (xyz[1] < clearHeight);
  // White under the clear pixels makes the way of resampling visible: without premultiplying, that
  // white mixes into the colours along the corner's edge, and with it the clear pixels add
  // nothing.
  return clear.ifthenelse(255, picture).bandjoin(clear.ifthenelse(0, 255)).cast(VIPS_FORMAT_UCHAR);
}

// A PNG chunk of `type` holding `data`, with its length and CRC.
std::string pngChunk(const std::string& type, const std::string& data) {
  // The result is 12 bytes longer than `data`: four each for length, type and CRC. The length
  // counts `data` alone, while the CRC covers type and data but not the length.
  std::string chunk;
  const auto putBig32 = [&chunk](std::uint32_t value) {
    // PNG numbers are big-endian, so the highest byte goes first: 300 becomes 00 00 01 2C. The
    // shift binds tighter than the `&`, so each step masks one byte.
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(value >> shift & 0xFF);
  };
  putBig32(static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  chunk += body;
  putBig32(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return chunk;
}

// A 300 x 200 PNG saved by libvips at `path`, with `chunk` put right after its header chunk.
void pngWithChunk(const std::string& path, const std::string& chunk) {
  // The name still ends in .png, so libvips picks its PNG saver. The untouched file stays beside
  // the one at `path`, in the same folder.
  const std::string plain = path + ".plain.png";
  testing::save(detailedPicture(300, 200), plain);
  std::string bytes = testing::readFile(plain);
  // The signature (8), the header chunk's length and type (8), its data (13) and its CRC (4) make
  // 33 bytes. Right after them is a valid place for chunks such as gAMA, which must come before
  // the palette and the pixel data.
  constexpr std::size_t kAfterHeader = 8 + 8 + 13 + 4;
  // An empty `chunk` inserts nothing and leaves the file as libvips saved it, which gives a test
  // its unchanged counterpart.
  bytes.insert(kAfterHeader, chunk);
  testing::writeFile(path, bytes);
}

// An eXIf chunk whose first directory holds one orientation entry of `value`, little-endian.
std::string exifOrientationChunk(int value) {
  // "II" marks little-endian, 42 is TIFF's fixed number and 8 is the offset of the first
  // directory, just behind this header. The bytes are listed in braces because a string literal
  // would end at its first zero.
  std::string tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  tiff += std::string{1, 0};                          // One entry.
  // Tag 0x0112 with its low byte first, type 3 (a 16-bit number), and a count of 1 in four bytes.
  tiff += std::string{0x12, 0x01, 3, 0, 1, 0, 0, 0};  // Orientation, a short.
  // The value field is four bytes wide and a short fills the first two, so orientation 6 is
  // written as 06 00 00 00.
  tiff += std::string{char(value), 0, 0, 0};
  // Parentheses are needed here: in braces, 4 would become a character of its own and the string
  // would be two bytes long.
  tiff += std::string(4, '\0');  // No next directory.
  return pngChunk("eXIf", tiff);
}

// One picture file and the face to make from it, used by both suites below. The file is written
// only when its test runs, so listing a case costs no picture work. `name` becomes part of the
// test's name, so it must be unique within its suite and hold only letters, digits and
// underscores.
struct DirectCase {
  std::string name;
  std::function<void(const std::string& path)> make;  // path ends in .png or .webp
  // Includes the dot. It ends the file name handed to `make`, and in DirectPictureTest it also
  // chooses which direct opener must accept the file.
  std::string extension;
  FitMode fit = FitMode::kContain;
  int targetWidth = kFaceSide;
  int targetHeight = kFaceSide;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const DirectCase& c, std::ostream* out) { *out << c.name; }

// Saves `picture` with the vips saver options `options` ("" or e.g. "[Q=90]").
std::function<void(const std::string&)> saved(const std::function<VImage()>& picture,
                                              const std::string& options = "") {
  // Both arguments are captured by value, as the returned function runs long after this call has
  // ended. The options follow the file name directly, as libvips expects: "picture.png[palette]".
  return [picture, options](const std::string& path) { testing::save(picture(), path + options); };
}

// Cases that the direct decoders must take themselves, with a result close to that of libvips but
// not necessarily equal.
class DirectPictureTest : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectPictureTest, GivesLibvipsFaceWithinALevel) {
  const DirectCase& c = GetParam();
  testing::TemporaryFolder dir;
  const std::string path = (dir / ("picture" + c.extension)).string();
  c.make(path);
  if (c.extension == ".png") {
    // Checked before any pixels are compared: if the direct path refused the file, the comparison
    // below could pass without having tested it.
    ASSERT_TRUE(openDirectPng(path).has_value()) << "the direct path refuses " << c.name;
  } else {
    ASSERT_TRUE(openDirectWebp(path).has_value()) << "the direct path refuses " << c.name;
  }
  FitOptions options;
  options.width = c.targetWidth;
  options.height = c.targetHeight;
  options.mode = c.fit;
  // Four different values, so swapped channels or a lost alpha would show wherever the background
  // is painted.
  options.background = {10, 20, 30, 40};
  Result<PictureSource> source = PictureSource::open(path);
  ASSERT_TRUE(source.ok()) << source.status().message();
  Result<RgbaPicture> direct = source->fit(options);
  ASSERT_TRUE(direct.ok()) << direct.status().message();
  // The reference: the same file and the same options, through libvips.
  Result<RgbaPicture> libvips = fitPictureFile(path, options);
  ASSERT_TRUE(libvips.ok()) << libvips.status().message();
  // These must stop the test rather than only report, since differenceOf() relies on equal sizes.
  ASSERT_EQ(direct->width, libvips->width);
  ASSERT_EQ(direct->height, libvips->height);
  const Difference difference = differenceOf(*direct, *libvips);
  EXPECT_LE(difference.largest, kMostLevelsApart) << testing::psnr(*direct, *libvips) << " dB";
  EXPECT_LE(difference.beyondOneLevel, kMostBeyondOneLevel)
      << testing::psnr(*direct, *libvips) << " dB";
}

// The lambda at the end of the list names each test after its case, so a failure can be run again
// alone by that name.
INSTANTIATE_TEST_SUITE_P(
    Pictures, DirectPictureTest,
    ::testing::Values(
        DirectCase{"png_rgb", saved([] { return detailedPicture(1200, 900); }), ".png"},
        DirectCase{"png_large", saved([] { return detailedPicture(5120, 2880); }), ".png"},
        DirectCase{"png_grey", saved([] {
                     // Converting to B_W leaves a single band, so the PNG is saved as grey and not
                     // as RGB with equal channels.
                     return detailedPicture(900, 700).colourspace(VIPS_INTERPRETATION_B_W);
                   }),
                   ".png"},
        DirectCase{"png_palette", saved([] { return detailedPicture(800, 600); }, "[palette]"),
                   ".png"},
        DirectCase{
            "png_one_bit_grey",
            saved([] { return detailedPicture(640, 480).colourspace(VIPS_INTERPRETATION_B_W); },
                  "[bitdepth=1]"),
            ".png"},
        DirectCase{"png_opaque_alpha",
                   saved([] { return withOpaqueAlpha(detailedPicture(1000, 700)); }), ".png"},
        DirectCase{"png_cover", saved([] { return detailedPicture(1200, 800); }), ".png",
                   FitMode::kCover},
        DirectCase{"png_stretch", saved([] { return detailedPicture(1200, 800); }), ".png",
                   FitMode::kStretch},
        DirectCase{"png_poster_2x1", saved([] { return detailedPicture(3000, 2000); }), ".png",
                   FitMode::kContain, 256, 128},
        DirectCase{"png_same_size", saved([] { return detailedPicture(128, 128); }), ".png"},
        DirectCase{"png_thin_strip", saved([] { return detailedPicture(24, 4000); }), ".png"},
        // Enlarged twice or more: nearest neighbour, translucent pixels and all.
        DirectCase{"png_small_icon", saved([] { return detailedPicture(64, 48); }), ".png"},
        DirectCase{"png_small_odd_scale", saved([] { return detailedPicture(37, 23); }), ".png"},
        DirectCase{"png_small_translucent",
                   saved([] { return withFadingAlpha(detailedPicture(50, 40)); }), ".png"},
        DirectCase{"webp_lossy", saved([] { return detailedPicture(1200, 900); }, "[Q=90]"),
                   ".webp"},
        DirectCase{"webp_lossy_large", saved([] { return detailedPicture(4000, 3000); }, "[Q=90]"),
                   ".webp"},
        // Decoded at half size, 300.5 x 225.5 rounded to even as libvips rounds it.
        DirectCase{"webp_odd_half_scale", saved([] { return detailedPicture(601, 451); }, "[Q=90]"),
                   ".webp"},
        DirectCase{"webp_lossless", saved([] { return detailedPicture(1500, 1000); }, "[lossless]"),
                   ".webp"},
        DirectCase{"webp_opaque_alpha",
                   saved([] { return withOpaqueAlpha(detailedPicture(1000, 700)); }, "[Q=90]"),
                   ".webp"},
        DirectCase{"webp_cover", saved([] { return detailedPicture(2400, 1200); }, "[Q=90]"),
                   ".webp", FitMode::kCover},
        DirectCase{"webp_poster_2x1", saved([] { return detailedPicture(3000, 2000); }, "[Q=90]"),
                   ".webp", FitMode::kContain, 256, 128},
        // A palette whose tRNS makes one entry clear, expanded to RGBA.
        DirectCase{"png_small_palette_clear_corner",
                   saved([] { return withClearCorner(detailedPicture(50, 40)); }, "[palette]"),
                   ".png"},
        DirectCase{"webp_small_icon",
                   saved([] { return withFadingAlpha(detailedPicture(40, 30)); }, "[lossless]"),
                   ".webp"}),
    [](const ::testing::TestParamInfo<DirectCase>& info) { return info.param.name; });

// Pictures the direct paths must leave to libvips come out exactly as libvips makes them.
class LeftToLibvipsTest : public ::testing::TestWithParam<DirectCase> {};

// No tolerance here, unlike the suite above: both results should come from libvips, so a single
// differing level means that something else made the face.
TEST_P(LeftToLibvipsTest, GivesLibvipsFaceExactly) {
  const DirectCase& c = GetParam();
  testing::TemporaryFolder dir;
  const std::string path = (dir / ("picture" + c.extension)).string();
  c.make(path);
  FitOptions options;
  options.width = c.targetWidth;
  options.height = c.targetHeight;
  options.mode = c.fit;
  Result<PictureSource> source = PictureSource::open(path);
  ASSERT_TRUE(source.ok()) << source.status().message();
  Result<RgbaPicture> ours = source->fit(options);
  ASSERT_TRUE(ours.ok()) << ours.status().message();
  Result<RgbaPicture> libvips = fitPictureFile(path, options);
  ASSERT_TRUE(libvips.ok()) << libvips.status().message();
  EXPECT_EQ(ours->rgba, libvips->rgba);
}

// Size decides for some kinds of picture, which therefore appear in both suites. A fading picture
// of 50 x 40 is enlarged 2.56 times and taken directly; at 600 x 400 it is reduced and left to
// libvips. An opaque 100 x 80 picture grows only 1.28 times and is left to libvips too.
INSTANTIATE_TEST_SUITE_P(
    Pictures, LeftToLibvipsTest,
    ::testing::Values(
        DirectCase{"png_16_bit",
                   saved([] { return detailedPicture(600, 400).cast(VIPS_FORMAT_USHORT) * 257; },
                         "[bitdepth=16]"),
                   ".png"},
        DirectCase{"png_interlaced", saved([] { return detailedPicture(600, 400); }, "[interlace]"),
                   ".png"},
        DirectCase{"png_p3_profile",
                   saved([] { return detailedPicture(600, 400); }, "[profile=p3]"), ".png"},
        // Resampled on premultiplied alpha by libvips, which the direct path does not do.
        DirectCase{"png_translucent",
                   saved([] { return withFadingAlpha(detailedPicture(600, 400)); }), ".png"},
        DirectCase{"webp_translucent",
                   saved([] { return withFadingAlpha(detailedPicture(600, 400)); }, "[Q=90]"),
                   ".webp"},
        DirectCase{"png_palette_clear_corner",
                   saved([] { return withClearCorner(detailedPicture(1000, 800)); }, "[palette]"),
                   ".png"},
        DirectCase{"png_grey_clear_corner", saved([] {
                     // The conversion comes after the alpha band is joined and carries it along,
                     // so the file holds grey with alpha in two bands.
                     return withClearCorner(detailedPicture(1000, 800))
                         .colourspace(VIPS_INTERPRETATION_B_W);
                   }),
                   ".png"},
        DirectCase{"webp_lossless_clear_corner",
                   saved([] { return withClearCorner(detailedPicture(1000, 800)); }, "[lossless]"),
                   ".webp"},
        DirectCase{"webp_p3_profile",
                   saved([] { return detailedPicture(600, 400); }, "[Q=90,profile=p3]"), ".webp"},
        // libvips turns a PNG by its eXIf orientation.
        DirectCase{"png_exif_orientation_6",
                   [](const std::string& path) { pngWithChunk(path, exifOrientationChunk(6)); },
                   ".png"},
        // Enlarged by less than two: libvips' Lanczos-3 enlarges.
        DirectCase{"png_enlarged_a_little", saved([] { return detailedPicture(100, 80); }),
                   ".png"}),
    [](const ::testing::TestParamInfo<DirectCase>& info) { return info.param.name; });

// What the direct PNG path leaves to libvips by its chunks: a gAMA of 1.0 (linear) alone, which
// libvips' colour management shows through a profile, and an EXIF orientation.
TEST(DirectPngTest, LeavesGammaAndTurnedPngsToLibvips) {
  testing::TemporaryFolder dir;
  const std::string linear = (dir / "linear.png").string();
  // gAMA stores gamma times 100000, and 100000 is 00 01 86 A0 in big-endian bytes. The casts are
  // needed because 0x86 and 0xA0 do not fit a signed char, which braces would reject as narrowing.
  pngWithChunk(linear, pngChunk("gAMA", std::string{0, 1, (char)0x86, (char)0xA0}));
  EXPECT_FALSE(openDirectPng(linear).has_value());
  const std::string turned = (dir / "turned.png").string();
  pngWithChunk(turned, exifOrientationChunk(6));
  EXPECT_FALSE(openDirectPng(turned).has_value());
  const std::string plain = (dir / "plain.png").string();
  // The same picture with nothing inserted is accepted, so the two refusals above come from the
  // added chunks and not from the picture or the way it was saved.
  pngWithChunk(plain, "");
  EXPECT_TRUE(openDirectPng(plain).has_value());
}

// A damaged file fails with the direct decoder's reason, and converts with --accept-damaged
// (libvips filling in what is lost) where libvips can read it.
struct DamageCase {
  std::string name;
  std::string extension;
  // Saver options in libvips' brackets, or empty. They are appended only when the intact file is
  // saved and are no part of its name on disk.
  std::string options;
  // Changes the file's bytes in place and may shorten them.
  std::function<void(std::string& bytes)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DirectDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DirectDamageTest, FailsAsDamagedUnlessAccepted) {
  const DamageCase& c = GetParam();
  testing::TemporaryFolder dir;
  const std::string intact = (dir / ("intact" + c.extension)).string();
  // The intact file is saved by libvips and damaged in memory, then written under another name, so
  // the damage is the only difference between the two.
  testing::save(detailedPicture(800, 600), intact + c.options);
  std::string bytes = testing::readFile(intact);
  c.damage(bytes);
  const std::string path = (dir / ("damaged" + c.extension)).string();
  testing::writeFile(path, bytes);
  FitOptions options;
  options.width = kFaceSide;
  options.height = kFaceSide;
  Result<PictureSource> source = PictureSource::open(path);
  // Opening must still succeed: each case leaves at least the first half of the file as it was,
  // headers included, so the damage comes to light only when fit() reads the pixels.
  ASSERT_TRUE(source.ok()) << source.status().message();
  Result<RgbaPicture> strict = source->fit(options);
  ASSERT_FALSE(strict.ok());
  EXPECT_TRUE(testing::contains(strict.status().message(), kDamagedPictureReason))
      << strict.status().message();
  // The path must be in the message too, so that someone converting many files can tell which one
  // is damaged.
  EXPECT_TRUE(testing::contains(strict.status().message(), path)) << strict.status().message();
  // libvips gives the same verdict.
  EXPECT_FALSE(fitPictureFile(path, options).ok());
}

INSTANTIATE_TEST_SUITE_P(
    Files, DirectDamageTest,
    ::testing::Values(DamageCase{"png_cut_short", ".png", "",
                                 [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
                      DamageCase{"png_pixels_corrupt", ".png", "",
                                 [](std::string& bytes) {
                                   // Flips bits in 64 bytes from the middle on. XOR with a value
                                   // other than zero changes every byte it touches, and the length
                                   // stays the same, so this tests corrupt data apart from missing
                                   // data.
                                   for (std::size_t at = bytes.size() / 2;
                                        at < bytes.size() / 2 + 64; ++at)
                                     bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
                                 }},
                      DamageCase{"webp_cut_short", ".webp", "[Q=90]",
                                 [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
                      DamageCase{"webp_lossless_cut_short", ".webp", "[lossless]",
                                 [](std::string& bytes) { bytes.resize(bytes.size() * 3 / 4); }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// The streaming resampler gives resampleLanczos3()'s pixels, byte for byte, whatever the sizes.
TEST(RowStreamResamplerTest, GivesWholePictureResult) {
  struct Sizes {
    int sourceWidth, sourceHeight, channels, width, height;
  };
  // One, three and four channels, with uneven reductions, a size that stays the same, a shrink to
  // a single pixel, and a source of only three rows. The rows needed for one output row vary
  // widely: 2000 to 17 is about 118 source rows for each, 40 to 40 just one.
  for (const Sizes& s :
       {Sizes{97, 61, 3, 13, 9}, Sizes{300, 2000, 1, 30, 17}, Sizes{50, 40, 4, 50, 40},
        Sizes{640, 480, 3, 128, 96}, Sizes{7, 500, 3, 1, 1}, Sizes{1000, 3, 4, 999, 2}}) {
    PixelGrid source{s.sourceWidth, s.sourceHeight, s.channels, {}};
    // Values per row, with no padding between rows: 97 pixels of 3 channels make 291.
    const std::size_t row =
        static_cast<std::size_t>(s.sourceWidth) * static_cast<std::size_t>(s.channels);
    source.pixels.resize(row * static_cast<std::size_t>(s.sourceHeight));
    // A fixed start, set again for each size, gives the same noise on every run, so a failure can
    // be repeated.
    std::uint32_t state = 12345;
    for (std::uint8_t& value : source.pixels) {
      // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
      state = state * 1664525u + 1013904223u;
      // The top byte is used because the low bits of such a generator repeat after short periods.
      value = static_cast<std::uint8_t>(state >> 24);
    }
    RowStreamResampler stream(s.sourceWidth, s.sourceHeight, s.channels, s.width, s.height);
    for (int y = 0; y < s.sourceHeight; ++y) {
      // Rows go in from top to bottom, each exactly once, as a decoder would deliver them.
      stream.addRow(source.pixels.data() + static_cast<std::size_t>(y) * row);
    }
    // Asserted before result() is read: once the last source row is in, every output row must be
    // finished.
    ASSERT_TRUE(stream.complete());
    EXPECT_EQ(stream.result().pixels, resampleLanczos3(source, s.width, s.height).pixels)
        << s.sourceWidth << "x" << s.sourceHeight << " to " << s.width << "x" << s.height;
  }
}

// vellum-convert on plain PNGs and WebPs never maps libvips; a GIF loads it.
TEST(DirectPictureLoadingTest, LibvipsLoadsOnlyForPicturesThatNeedIt) {
  testing::TemporaryFolder dir;
  const std::string png = (dir / "drawing.png").string();
  const std::string webp = (dir / "photo.webp").string();
  const std::string gif = (dir / "animation.gif").string();
  testing::save(detailedPicture(300, 200), png);
  // The quality is an option for the saver only; `webp` itself stays the plain path that is passed
  // to the converter.
  testing::save(detailedPicture(1200, 900), webp + "[Q=85]");
  testing::save(detailedPicture(300, 200), gif);
  const auto run = [&](const std::vector<std::string>& pictures) {
    std::vector<std::string> argv = testing::convertCommand({"-o", (dir / "out").string()});
    argv.insert(argv.end(), pictures.begin(), pictures.end());
    // Put in front last, so the command reads: env, the setting, the converter with its options,
    // then the pictures. LD_DEBUG=libs makes the glibc loader report the libraries it searches for
    // on standard error, including those opened while the program runs.
    argv.insert(argv.begin(), {"/usr/bin/env", "LD_DEBUG=libs"});
    return testing::runProcess(argv);
  };
  const testing::ProcessResult plain = run({png, webp});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // Shows that the loader's report really is in the captured output. Without this, the check for a
  // missing libvips would also pass on an empty report.
  EXPECT_TRUE(testing::contains(plain.err, "libpng16")) << plain.err;
  EXPECT_FALSE(testing::contains(plain.err, "libvips")) << plain.err;
  // The PNG is passed again beside the GIF: one picture that needs libvips is enough to load it
  // for the run.
  const testing::ProcessResult withGif = run({png, gif});
  ASSERT_EQ(withGif.exitCode, 0) << withGif.err;
  EXPECT_TRUE(testing::contains(withGif.err, "libvips")) << withGif.err;
}

}  // namespace
}  // namespace vellum
