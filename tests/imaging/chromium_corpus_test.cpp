// A corpus of pictures that browsers colour or turn in their own ways, each converted by
// vellum-convert and compared with headless Chromium's rendering of the same file: PNG gamma and
// chromaticities, WebP's EXIF orientation (which Chromium ignores), transparency, and plain
// pictures of each common format. Faces are compared as a browser shows them, over black and
// over white, so that alpha counts and the colour under transparent pixels does not. A CMYK JPEG
// whose profile has only a perceptual table is compared with LittleCMS's own transform of it.

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "browser.h"
#include "imaging/face_file.h"
#include "imaging/vips_image.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using testing::TemporaryFolder;
using vips::VImage;

constexpr int kSide = 128;  // a face: nothing is scaled, every pixel is compared

void putBig32(std::string& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift & 0xFF);
}

std::string pngChunk(const std::string& type, const std::string& data) {
  std::string chunk;
  putBig32(chunk, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  chunk += body;
  putBig32(chunk, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  return chunk;
}

std::string gammaChunk(std::uint32_t gamma) {
  std::string data;
  putBig32(data, gamma);
  return pngChunk("gAMA", data);
}

// cHRM of white, red, green and blue (x, y each) times 100,000.
std::string chromaticityChunk(const std::vector<std::uint32_t>& values) {
  std::string data;
  for (std::uint32_t value : values) putBig32(data, value);
  return pngChunk("cHRM", data);
}

const std::vector<std::uint32_t> kSrgbChromaticities = {31270, 32900, 64000, 33000,
                                                        30000, 60000, 15000, 6000};
const std::vector<std::uint32_t> kAdobeChromaticities = {31270, 32900, 64000, 33000,
                                                         21000, 71000, 15000, 6000};

// A photograph-like face as a PNG, with `chunks` put right after its header chunk.
std::string pngWith(const TemporaryFolder& dir, const std::string& chunks) {
  const std::string plain = (dir / "plain.png").string();
  testing::save(testing::photoLikePicture(kSide, kSide), plain);
  std::string png = testing::readFile(plain);
  constexpr std::size_t kAfterHeader = 8 + 8 + 13 + 4;
  png.insert(kAfterHeader, chunks);
  return png;
}

// A WebP of a picture that is not symmetric either way, its EXIF orientation 6 (turn right).
std::string webpTurnedRight(const TemporaryFolder& dir) {
  VImage picture = testing::photoLikePicture(kSide, kSide);
  picture = picture.insert(VImage::black(40, 16, VImage::option()->set("bands", 3)), 8, 8);
  picture = picture.copy();
  picture.set(VIPS_META_ORIENTATION, 6);
  const std::string path = (dir / "turned.webp").string();
  testing::save(picture, path + "[lossless]");
  return testing::readFile(path);
}

// `picture` saved by libvips as `name` (options and all) in `dir`, its bytes.
std::string savedAs(const TemporaryFolder& dir, const std::string& name, const VImage& picture) {
  const std::string path = (dir / name).string();
  testing::save(picture, path);
  return testing::readFile(path.substr(0, path.find('[')));
}

// `picture` (3 bands) with an alpha channel: opaque but for a clear top-left corner of a third
// of its width and height, `hidden` (a grey level) under its transparency.
VImage withClearCorner(const VImage& picture, double hidden = 0) {
  const VImage xyz = VImage::xyz(picture.width(), picture.height());
  const int clearWidth = picture.width() / 3;
  const int clearHeight = picture.height() / 3;
  const VImage clear = (xyz[0] < clearWidth) & (xyz[1] < clearHeight);
  return clear.ifthenelse(hidden, picture)
      .bandjoin(clear.ifthenelse(0, 255))
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

struct CorpusCase {
  std::string name;
  std::string file;  // its name: the suffix tells the format
  std::function<std::string(const TemporaryFolder&)> make;
  double leastDb;     // how close to Chromium vellum-convert's face must come, over each background
  int width = kSide;  // the picture's size; a larger one is shrunk to fit the face
  int height = kSide;
};

const std::vector<Rgba> kBackgrounds = {{0, 0, 0, 255}, {255, 255, 255, 255}};

// Chromium's rendering of a `width` x `height` picture over `background`, fitted to a face as
// vellum-convert fits it (contain, centred): shrunk with Lanczos-3, which commutes with
// composition over one colour, the rest of the face `background`.
RgbaPicture fittedAsFace(const RgbaPicture& rendering, Rgba background) {
  if (rendering.width == kSide && rendering.height == kSide) return rendering;
  const double scale = std::min(double(kSide) / rendering.width, double(kSide) / rendering.height);
  const int width = static_cast<int>(std::lround(rendering.width * scale));
  const int height = static_cast<int>(std::lround(rendering.height * scale));
  const VImage shrunk = fromPicture(rendering)
                            .extract_band(0, VImage::option()->set("n", 3))
                            .cast(VIPS_FORMAT_FLOAT)
                            .resize(double(width) / rendering.width,
                                    VImage::option()
                                        ->set("vscale", double(height) / rendering.height)
                                        ->set("kernel", VIPS_KERNEL_LANCZOS3));
  const VImage face = shrunk.bandjoin_const({255}).embed(
      (kSide - width) / 2, (kSide - height) / 2, kSide, kSide,
      VImage::option()->set("background",
                            std::vector<double>{double(background.r), double(background.g),
                                                double(background.b), 255}));
  return toPicture(face.round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR));
}

// How far `a` and `b` are apart at most, in any channel of a pixel at least kLanczosReach pixels
// away from any that `face` does not show opaque. Nearer to transparency, Lanczos-3 overshoots
// differently on a face's premultiplied alpha than on a picture composed over one colour.
constexpr int kLanczosReach = 4;

int mostApartAwayFromTransparency(const RgbaPicture& a, const RgbaPicture& b,
                                  const RgbaPicture& face) {
  int most = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      bool nearTransparency = false;
      for (int dy = 1 - kLanczosReach; dy < kLanczosReach; ++dy) {
        for (int dx = 1 - kLanczosReach; dx < kLanczosReach; ++dx) {
          const int nearX = std::clamp(x + dx, 0, kSide - 1);
          const int nearY = std::clamp(y + dy, 0, kSide - 1);
          nearTransparency |= face.rgba[face.offset(nearX, nearY) + 3] != 255;
        }
      }
      if (nearTransparency) continue;
      for (int channel = 0; channel < 3; ++channel) {
        most = std::max(most, std::abs(int(a.rgba[a.offset(x, y) + channel]) -
                                       int(b.rgba[b.offset(x, y) + channel])));
      }
    }
  }
  return most;
}

void PrintTo(const CorpusCase& c, std::ostream* out) { *out << c.name; }

class ChromiumCorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(ChromiumCorpusTest, FaceLooksAsChromiumShowsThePicture) {
  const std::string browser = testing::chromiumPath();
  if (browser.empty()) GTEST_SKIP() << "Chromium is not installed";
  const CorpusCase& c = GetParam();
  TemporaryFolder dir;
  const std::filesystem::path picture = dir / c.file;
  testing::writeFile(picture, c.make(dir));
  const testing::ProcessResult run =
      testing::runConvert({picture.string(), (dir / "face.bin").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Result<Face> face = readFaceFile(dir / "face.bin");
  ASSERT_TRUE(face.ok()) << face.status().message();
  RgbaPicture ours;
  ours.width = kSide;
  ours.height = kSide;
  const FaceBytes bytes = faceToBytes(*face);
  ours.rgba.assign(bytes.begin(), bytes.end());
  const std::vector<RgbaPicture> renderings =
      testing::renderInChromiumOver(browser, picture, c.width, c.height, dir.path(), kBackgrounds);
  for (std::size_t i = 0; i < kBackgrounds.size(); ++i) {
    const RgbaPicture shown = testing::composedOver(ours, kBackgrounds[i]);
    const RgbaPicture chromium = fittedAsFace(renderings[i], kBackgrounds[i]);
    EXPECT_GE(testing::psnr(shown, chromium), c.leastDb)
        << "over " << testing::describe(kBackgrounds[i]);
    // Shrunk alike, the opaque parts agree within a level.
    if (c.width != kSide || c.height != kSide) {
      EXPECT_LE(mostApartAwayFromTransparency(shown, chromium, ours), 1)
          << "over " << testing::describe(kBackgrounds[i]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, ChromiumCorpusTest,
    ::testing::Values(
        CorpusCase{"png", "a.png", [](const TemporaryFolder& dir) { return pngWith(dir, ""); }, 60},
        // A gAMA alone: the stored values are value ^ gamma.
        CorpusCase{"png_gamma_1", "a.png",
                   [](const TemporaryFolder& dir) { return pngWith(dir, gammaChunk(100000)); }, 40},
        CorpusCase{"png_gamma_1_8", "a.png",
                   [](const TemporaryFolder& dir) { return pngWith(dir, gammaChunk(55556)); }, 40},
        // Close enough to 1/2.2 and alone, taken as sRGB.
        CorpusCase{"png_gamma_0_45", "a.png",
                   [](const TemporaryFolder& dir) { return pngWith(dir, gammaChunk(45455)); }, 60},
        CorpusCase{"png_gamma_2_2_adobe_primaries", "a.png",
                   [](const TemporaryFolder& dir) {
                     return pngWith(dir,
                                    gammaChunk(45455) + chromaticityChunk(kAdobeChromaticities));
                   },
                   40},
        // What ImageMagick writes by default: gAMA and sRGB's cHRM, which make a pure 2.2 curve.
        CorpusCase{"png_imagemagick_default", "a.png",
                   [](const TemporaryFolder& dir) {
                     return pngWith(dir,
                                    gammaChunk(45455) + chromaticityChunk(kSrgbChromaticities));
                   },
                   55},
        // An sRGB chunk decides over gAMA; cHRM alone counts for nothing.
        CorpusCase{"png_srgb_and_gamma", "a.png",
                   [](const TemporaryFolder& dir) {
                     return pngWith(dir,
                                    pngChunk("sRGB", std::string(1, '\0')) + gammaChunk(100000));
                   },
                   60},
        CorpusCase{"png_chromaticities_alone", "a.png",
                   [](const TemporaryFolder& dir) {
                     return pngWith(dir, chromaticityChunk(kAdobeChromaticities));
                   },
                   60},
        CorpusCase{"webp_exif_orientation_6", "a.webp", webpTurnedRight, 60},
        // What libpng expands for the direct path: a palette, grey with alpha, one-bit grey, and
        // a colour key (tRNS of a truecolour PNG).
        CorpusCase{"png_palette", "a.png",
                   [](const TemporaryFolder& dir) {
                     return savedAs(dir, "made.png[palette]", testing::cellPicture(4, 4, 32));
                   },
                   50},
        // Transparent through tRNS; libimagequant gives the clear entry a colour of its own.
        CorpusCase{"png_palette_clear_corner", "a.png",
                   [](const TemporaryFolder& dir) {
                     return savedAs(dir, "made.png[palette]",
                                    withClearCorner(testing::cellPicture(4, 4, 32), 255));
                   },
                   50},
        CorpusCase{"png_grey_alpha", "a.png",
                   [](const TemporaryFolder& dir) {
                     return savedAs(dir, "made.png",
                                    withClearCorner(testing::photoLikePicture(kSide, kSide))
                                        .colourspace(VIPS_INTERPRETATION_B_W));
                   },
                   50},
        CorpusCase{"png_one_bit_grey", "a.png",
                   [](const TemporaryFolder& dir) {
                     return savedAs(
                         dir, "made.png[bitdepth=1]",
                         testing::cellPicture(4, 4, 32).colourspace(VIPS_INTERPRETATION_B_W));
                   },
                   50},
        CorpusCase{"png_colour_key", "a.png",
                   [](const TemporaryFolder& dir) {
                     const VImage keyed =
                         testing::photoLikePicture(kSide, kSide)
                             .insert(VImage::black(40, 40, VImage::option()->set("bands", 3)), 0,
                                     0);
                     std::string png = savedAs(dir, "made.png", keyed);
                     constexpr std::size_t kAfterHeader = 8 + 8 + 13 + 4;
                     png.insert(kAfterHeader, pngChunk("tRNS", std::string(6, '\0')));
                     return png;
                   },
                   50},
        CorpusCase{"webp_lossy_alpha", "a.webp",
                   [](const TemporaryFolder& dir) {
                     return savedAs(dir, "made.webp[Q=90]",
                                    withClearCorner(testing::photoLikePicture(kSide, kSide)));
                   },
                   40},
        // Shrunk with Lanczos-3 by libvips on premultiplied alpha: white under the clear
        // corner, which must not bleed into its edges.
        CorpusCase{"png_palette_clear_corner_shrunk", "a.png",
                   [](const TemporaryFolder& dir) {
                     return savedAs(dir, "made.png[palette]",
                                    withClearCorner(testing::cellPicture(10, 8, 100), 255));
                   },
                   50, 1000, 800},
        CorpusCase{"png_grey_alpha_shrunk", "a.png",
                   [](const TemporaryFolder& dir) {
                     return savedAs(dir, "made.png",
                                    withClearCorner(testing::photoLikePicture(1000, 800), 255)
                                        .colourspace(VIPS_INTERPRETATION_B_W));
                   },
                   50, 1000, 800},
        CorpusCase{"webp_lossless_alpha_shrunk", "a.webp",
                   [](const TemporaryFolder& dir) {
                     return savedAs(dir, "made.webp[lossless]",
                                    withClearCorner(testing::photoLikePicture(1000, 800), 255));
                   },
                   50, 1000, 800},
        CorpusCase{"jpeg", "a.jpg",
                   [](const TemporaryFolder& dir) {
                     const std::string path = (dir / "made.jpg").string();
                     testing::save(testing::photoLikePicture(kSide, kSide), path);
                     return testing::readFile(path);
                   },
                   45},
        CorpusCase{"gif", "a.gif",
                   [](const TemporaryFolder& dir) {
                     const std::string path = (dir / "made.gif").string();
                     testing::save(testing::cellPicture(4, 4, 32), path);
                     return testing::readFile(path);
                   },
                   60},
        CorpusCase{"webp", "a.webp",
                   [](const TemporaryFolder& dir) {
                     const std::string path = (dir / "made.webp").string();
                     testing::save(testing::photoLikePicture(kSide, kSide), path);
                     return testing::readFile(path);
                   },
                   45}),
    [](const ::testing::TestParamInfo<CorpusCase>& info) { return info.param.name; });

constexpr const char* kPerceptualOnlyCmykProfile =
    "/usr/share/color/icc/ghostscript/ps_cmyk.icc";  // Debian's libgs-common

// A CMYK JPEG tagged with a profile that has a perceptual table and no relative colorimetric
// one comes out as LittleCMS's own tool (jpgicc, perceptual) shows it, not dark.
TEST(PerceptualOnlyProfileTest, CmykComesOutAsLittleCmsShowsIt) {
  if (!std::filesystem::exists(kPerceptualOnlyCmykProfile) ||
      !std::filesystem::exists("/usr/bin/jpgicc")) {
    GTEST_SKIP() << "ps_cmyk.icc (libgs-common) or jpgicc (liblcms2-utils) is not installed";
  }
  TemporaryFolder dir;
  // Inks that vary across the face, with some black.
  const VImage xy = VImage::xyz(kSide, kSide);
  const VImage ink = xy[0]
                         .bandjoin(xy[1].linear(1.5, 20))
                         .bandjoin((xy[0] + xy[1]).linear(0.9, 0))
                         .bandjoin(xy[0].linear(0.5, 0))
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
  const std::string picture = (dir / "print.jpg").string();
  ink.jpegsave(picture.c_str(),
               VImage::option()->set("Q", 100)->set("profile", kPerceptualOnlyCmykProfile));
  const std::string reference = (dir / "reference.jpg").string();
  const testing::ProcessResult lcms =
      testing::runProcess({"/usr/bin/jpgicc", "-t0", "-q100", picture, reference});
  ASSERT_EQ(lcms.exitCode, 0) << lcms.err;
  const testing::ProcessResult run = testing::runConvert({picture, (dir / "face.bin").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Result<Face> face = readFaceFile(dir / "face.bin");
  ASSERT_TRUE(face.ok());
  RgbaPicture ours;
  ours.width = kSide;
  ours.height = kSide;
  const FaceBytes bytes = faceToBytes(*face);
  ours.rgba.assign(bytes.begin(), bytes.end());
  const RgbaPicture expected = toPicture(toSrgbRgba8(VImage::new_from_file(reference.c_str())));
  EXPECT_GE(testing::psnr(ours, expected), 35.0);
}

}  // namespace
}  // namespace vellum
