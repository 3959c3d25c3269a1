// Colours as a colour-managed browser shows them: CMYK without a profile by the plain formula
// (checked against headless Chromium), pictures with an embedded profile through it (checked
// against LittleCMS itself), and the CMYK profile a print file's owner may choose.

#include <lcms2.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "browser.h"
#include "imaging/decode.h"
#include "imaging/vips_image.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using testing::describe;
using testing::near;
using testing::pixelAt;
using vips::VImage;

constexpr int kWidth = 192;
constexpr int kHeight = 128;

// The colours where conversions part most: the primaries, black and white.
const Rgba kPatches[] = {{255, 0, 0, 255}, {0, 255, 0, 255},     {0, 0, 255, 255},
                         {0, 0, 0, 255},   {255, 255, 255, 255}, {0, 255, 255, 255}};
constexpr int kPatchSide = 24;

// A photograph-like picture with a row of saturated patches along its top.
VImage testPicture() {
  VImage picture = testing::photoLikePicture(kWidth, kHeight);
  int left = 0;
  for (const Rgba& c : kPatches) {
    const VImage patch = VImage::black(kPatchSide, kPatchSide, VImage::option()->set("bands", 3))
                             .linear({1, 1, 1}, {double(c.r), double(c.g), double(c.b)})
                             .cast(VIPS_FORMAT_UCHAR);
    picture = picture.insert(patch, left, 0);
    left += kPatchSide;
  }
  return picture.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The pixels of `image` (8-bit, any number of bands) as bytes.
std::vector<std::uint8_t> bytesOf(const VImage& image) {
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(data),
                                  static_cast<std::uint8_t*>(data) + size);
  g_free(data);
  return bytes;
}

// `rgb` separated into CMYK by the plain formula, as ImageMagick's -colorspace CMYK does: as
// much black as the lightest channel allows, the rest in coloured ink.
VImage plainCmyk(const VImage& rgb) {
  const std::vector<std::uint8_t> in = bytesOf(rgb);
  std::vector<std::uint8_t> out(in.size() / 3 * 4);
  for (std::size_t i = 0, o = 0; i < in.size(); i += 3, o += 4) {
    const int lightest = std::max({in[i], in[i + 1], in[i + 2]});
    const int black = 255 - lightest;
    for (int c = 0; c < 3; ++c) {
      out[o + c] =
          lightest == 0
              ? 0
              : static_cast<std::uint8_t>((255 * (lightest - in[i + c]) + lightest / 2) / lightest);
    }
    out[o + 3] = static_cast<std::uint8_t>(black);
  }
  return VImage(vips_image_new_from_memory_copy(out.data(), out.size(), rgb.width(), rgb.height(),
                                                4, VIPS_FORMAT_UCHAR))
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
}

TEST(UntaggedCmykTest, LooksAsInChromium) {
  const std::string browser = testing::chromiumPath();
  if (browser.empty()) GTEST_SKIP() << "Chromium is not installed";
  testing::TemporaryFolder dir;
  const std::filesystem::path path = dir / "print.jpg";
  plainCmyk(testPicture()).write_to_file((path.string() + "[Q=95,strip]").c_str());

  Result<RgbaPicture> ours = decodePicture(path);
  ASSERT_TRUE(ours.ok()) << ours.status().message();
  const RgbaPicture chromium =
      testing::renderInChromium(browser, path, kWidth, kHeight, dir.path());
  EXPECT_GE(testing::psnr(*ours, chromium), 45.0);
  for (std::size_t i = 0; i < std::size(kPatches); ++i) {
    const int x = static_cast<int>(i) * kPatchSide + kPatchSide / 2;
    const Rgba got = pixelAt(*ours, x, kPatchSide / 2);
    EXPECT_TRUE(near(got, kPatches[i], 3)) << describe(got) << " for " << describe(kPatches[i]);
  }
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Grey with a tone curve of gamma 1.8, unlike sRGB's.
std::vector<std::uint8_t> grey18Profile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return testing::savedProfile(profile);
}

// What LittleCMS makes of the pixels stored in the file at `path` through the profile
// embedded in it, relative colorimetric (which, of the intents, Chromium also comes closest to:
// 40 dB on the press profile's CMYK against 29 dB for perceptual).
RgbaPicture littleCmsReference(const std::string& path) {
  const VImage stored = VImage::new_from_file(path.c_str());
  std::size_t size = 0;
  const void* data = stored.get_blob(VIPS_META_ICC_NAME, &size);
  const Profile input(cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)));
  const Profile srgb(cmsCreate_sRGBProfile());
  const cmsColorSpaceSignature space = cmsGetColorSpace(input.get());
  const cmsUInt32Number format = space == cmsSigCmykData   ? TYPE_CMYK_8
                                 : space == cmsSigGrayData ? TYPE_GRAY_8
                                                           : TYPE_RGB_8;
  cmsHTRANSFORM transform = cmsCreateTransform(input.get(), format, srgb.get(), TYPE_RGBA_8,
                                               INTENT_RELATIVE_COLORIMETRIC, 0);
  const std::vector<std::uint8_t> pixels = bytesOf(stored);
  RgbaPicture picture;
  picture.width = stored.width();
  picture.height = stored.height();
  picture.rgba.assign(picture.offset(0, picture.height), 255);
  cmsDoTransform(transform, pixels.data(), picture.rgba.data(),
                 static_cast<cmsUInt32Number>(picture.width * picture.height));
  cmsDeleteTransform(transform);
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
  return picture;
}

struct TaggedCase {
  std::string name;
  std::string file;  // with save options
  std::function<VImage()> make;
  // How close Chromium's rendering must come, in dB. Its colour engine is not LittleCMS: on
  // matrix profiles they agree, on the press profile's tables they part by about 40 dB (and by
  // 29 dB had the perceptual intent been taken).
  double chromiumDb;
};

void PrintTo(const TaggedCase& c, std::ostream* out) { *out << c.name; }

class TaggedPictureTest : public ::testing::TestWithParam<TaggedCase> {};

TEST_P(TaggedPictureTest, ComesOutAsLittleCmsMakesIt) {
  testing::TemporaryFolder dir;
  const std::string saved = (dir / GetParam().file).string();
  GetParam().make().write_to_file(saved.c_str());
  const std::string path = saved.substr(0, saved.find('['));

  const RgbaPicture reference = littleCmsReference(path);
  Result<RgbaPicture> ours = decodePicture(path);
  ASSERT_TRUE(ours.ok()) << ours.status().message();
  EXPECT_GE(testing::psnr(*ours, reference), 40.0);
  // Shrunk on load, the colours must be the same (but for the smoothing of the patch's edges).
  Result<RgbaPicture> shrunk = decodePictureResized(path, kWidth / 8, kHeight / 8);
  ASSERT_TRUE(shrunk.ok()) << shrunk.status().message();
  const Rgba patch = pixelAt(*shrunk, 1, 1);
  const Rgba expected = pixelAt(reference, kPatchSide / 8, kPatchSide / 8);
  EXPECT_TRUE(near(patch, expected, 8)) << describe(patch) << " for " << describe(expected);

  const std::string browser = testing::chromiumPath();
  if (browser.empty()) GTEST_SKIP() << "Chromium is not installed";
  const RgbaPicture chromium =
      testing::renderInChromium(browser, path, kWidth, kHeight, dir.path());
  EXPECT_GE(testing::psnr(*ours, chromium), GetParam().chromiumDb);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, TaggedPictureTest,
    ::testing::Values(
        TaggedCase{"rgb_display_p3_png", "p3.png",
                   [] { return testing::withProfile(testPicture(), testing::displayP3Profile()); },
                   50.0},
        TaggedCase{"rgb_display_p3_jpeg", "p3.jpg[Q=95]",
                   [] { return testing::withProfile(testPicture(), testing::displayP3Profile()); },
                   50.0},
        // Separated through libvips' press profile, which stays embedded.
        TaggedCase{"cmyk_press_jpeg", "press.jpg[Q=95]",
                   [] {
                     return testPicture().icc_transform(
                         "cmyk", VImage::option()->set("input_profile", "srgb"));
                   },
                   35.0},
        TaggedCase{"grey_gamma_1_8_png", "grey.png",
                   [] {
                     return testing::withProfile(testPicture().colourspace(VIPS_INTERPRETATION_B_W),
                                                 grey18Profile());
                   },
                   50.0}),
    [](const ::testing::TestParamInfo<TaggedCase>& info) { return info.param.name; });

// `jpeg` with `profile` in an APP2 ICC_PROFILE segment after its start marker, unchecked (the
// libvips savers refuse to embed a damaged or foreign profile).
std::string withIccSegment(const std::vector<std::uint8_t>& jpeg, const std::string& profile) {
  const std::string marker = std::string("ICC_PROFILE") + '\0' + '\x01' + '\x01';
  const std::size_t length = 2 + marker.size() + profile.size();
  std::string segment = {'\xFF', '\xE2', static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xFF)};
  segment += marker + profile;
  return std::string(jpeg.begin(), jpeg.begin() + 2) + segment +
         std::string(jpeg.begin() + 2, jpeg.end());
}

// A damaged profile, or one for other pixels than the file has, is ignored as browsers ignore
// it: the pixels are read as if there were none, and nothing is printed.
TEST(EmbeddedProfileTest, IgnoresDamagedOrForeignProfile) {
  const std::vector<std::uint8_t> grey = grey18Profile();
  for (const std::string& profile :
       {std::string(600, 'A'), std::string(grey.begin(), grey.end())}) {
    testing::TemporaryFolder dir;
    const std::string plain = (dir / "plain.jpg").string();
    testing::save(VImage::black(16, 16, VImage::option()->set("bands", 3))
                      .linear({1, 1, 1}, {200, 40, 60})
                      .cast(VIPS_FORMAT_UCHAR)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
                  plain + "[Q=95]");
    const std::filesystem::path path = dir / "tagged.jpg";
    testing::writeFile(path, withIccSegment(testing::readBytes(plain), profile));
    ASSERT_NE(VImage::new_from_file(path.c_str()).get_typeof(VIPS_META_ICC_NAME), 0u);

    Result<RgbaPicture> picture = decodePicture(path);
    ASSERT_TRUE(picture.ok()) << picture.status().message();
    const Rgba got = pixelAt(*picture, 8, 8);
    EXPECT_TRUE(near(got, Rgba{200, 40, 60, 255}, 3)) << describe(got);
    const testing::ProcessResult run =
        testing::runConvert({path.string(), (dir / "o.bin").string()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
  }
}

// An embedded sRGB profile, as most cameras and phones write, changes nothing, so such a picture
// takes the path of an untagged one; a Display P3 one does not.
TEST(EmbeddedProfileTest, TellsWhichPicturesNeedColourManagement) {
  testing::TemporaryFolder dir;
  const std::string srgb = (dir / "srgb.jpg").string();
  testing::save(testPicture().icc_transform("srgb", VImage::option()->set("input_profile", "srgb")),
                srgb);
  ASSERT_NE(VImage::new_from_file(srgb.c_str()).get_typeof(VIPS_META_ICC_NAME), 0u);
  const std::string p3 = (dir / "p3.jpg").string();
  testing::save(testing::withProfile(testPicture(), testing::displayP3Profile()), p3);
  const std::string plain = (dir / "plain.jpg").string();
  testing::save(testPicture(), plain);
  const std::string cmyk = (dir / "cmyk.jpg").string();
  testing::save(plainCmyk(testPicture()), cmyk + "[strip]");
  struct Case {
    std::string path;
    bool managed;
  };
  for (const Case& c : {Case{srgb, false}, Case{p3, true}, Case{plain, false}, Case{cmyk, true}}) {
    Result<PictureSize> size = probePicture(c.path);
    ASSERT_TRUE(size.ok()) << size.status().message();
    EXPECT_EQ(needsColourManagement(*size), c.managed) << c.path;
  }
}

// A print file separated through a press profile that was then stripped is read right only when
// the user names that profile, by name or as a file.
TEST(CmykProfileTest, ReadsStrippedPrintFileThroughTheChosenProfile) {
  testing::TemporaryFolder dir;
  const std::string source = (dir / "source.png").string();
  // Muted colours, which the press profile can all print, so that the way back can be exact.
  testing::save(testing::photoLikePicture(kWidth, kHeight).linear(0.5, 64).cast(VIPS_FORMAT_UCHAR),
                source);
  const VImage separated =
      VImage::new_from_file(source.c_str())
          .icc_transform("cmyk", VImage::option()->set("input_profile", "srgb"));
  const std::string path = (dir / "print.jpg").string();
  separated.write_to_file((path + "[Q=95,strip]").c_str());
  std::size_t size = 0;
  const auto* profile = static_cast<const char*>(separated.get_blob(VIPS_META_ICC_NAME, &size));
  const std::filesystem::path profileFile = dir / "press.icc";
  testing::writeFile(profileFile, std::string(profile, size));

  const RgbaPicture known = toPicture(toSrgbRgba8(VImage::new_from_file(source.c_str())));
  for (const std::string& choice : {std::string(kPressCmykProfile), profileFile.string()}) {
    ASSERT_TRUE(checkCmykProfile(choice).ok()) << checkCmykProfile(choice).message();
    DecodeOptions options;
    options.cmykProfile = choice;
    Result<RgbaPicture> decoded = decodePicture(path, options);
    ASSERT_TRUE(decoded.ok()) << decoded.status().message();
    EXPECT_GT(testing::psnr(*decoded, known), 40.0) << choice;
  }
  // The plain formula cannot know the press's inks.
  Result<RgbaPicture> plain = decodePicture(path);
  ASSERT_TRUE(plain.ok()) << plain.status().message();
  EXPECT_LT(testing::psnr(*plain, known), 30.0);
}

TEST(CmykProfileTest, RefusesWhatCannotReadCmyk) {
  testing::TemporaryFolder dir;
  const std::filesystem::path text = dir / "notes.icc";
  testing::writeFile(text, "not a profile");
  const std::filesystem::path rgb = dir / "p3.icc";
  const std::vector<std::uint8_t> p3 = testing::displayP3Profile();
  testing::writeFile(rgb, std::string(p3.begin(), p3.end()));
  struct Case {
    std::filesystem::path file;
    std::string says;
  };
  for (const Case& c : {Case{dir / "missing.icc", "cannot open"}, Case{text, "not an ICC profile"},
                        Case{rgb, "not a profile for CMYK"}}) {
    const Status status = checkCmykProfile(c.file.string());
    ASSERT_FALSE(status.ok()) << c.file;
    EXPECT_TRUE(testing::contains(status.message(), c.file.string())) << status.message();
    EXPECT_TRUE(testing::contains(status.message(), c.says)) << status.message();
  }
}

}  // namespace
}  // namespace vellum
