// Pictures as phones and print shops make them: HEIC and AVIF photos, CMYK JPEGs without a
// profile. Each is made here by libvips from a known picture and must decode as close to it as
// libvips' own thumbnail tool gets.

#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "imaging/decode.h"
#include "imaging/vips_image.h"
#include "test_support.h"

namespace vellum {
namespace {

using vips::VImage;

constexpr int kSide = 128;

// The known picture at kSide x kSide, as libvips' thumbnail makes it from the lossless source.
RgbaPicture reference(const std::string& losslessSource) {
  return toPicture(toSrgbRgba8(
      VImage::thumbnail(losslessSource.c_str(), kSide,
                        VImage::option()->set("height", kSide)->set("size", VIPS_SIZE_FORCE))));
}

struct PhoneCase {
  std::string name;
  std::string file;  // with save options
};

void PrintTo(const PhoneCase& c, std::ostream* out) { *out << c.name; }

class PhonePictureTest : public ::testing::TestWithParam<PhoneCase> {};

TEST_P(PhonePictureTest, DecodesAsCloseAsVipsThumbnail) {
  testing::ScratchDir dir;
  const std::string source = (dir / "source.png").string();
  testing::save(testing::photoLikePicture(512, 384), source);
  const std::string saved = (dir / GetParam().file).string();
  // Encoded by the vips tool, in a process of its own: the HEVC encoder keeps a little memory
  // to the end, which a leak checker in this process would report.
  ASSERT_EQ(std::system(("vips copy '" + source + "' '" + saved + "'").c_str()), 0);
  const std::string path = saved.substr(0, saved.find('['));

  Result<RgbaPicture> ours = decodePictureResized(path, kSide, kSide);
  ASSERT_TRUE(ours.ok()) << ours.status().message();
  const RgbaPicture theirs = toPicture(toSrgbRgba8(VImage::thumbnail(
      path.c_str(), kSide, VImage::option()->set("height", kSide)->set("size", VIPS_SIZE_FORCE))));
  const RgbaPicture known = reference(source);
  const double ourQuality = testing::psnr(*ours, known);
  const double theirQuality = testing::psnr(theirs, known);
  EXPECT_GT(ourQuality, 30.0);
  EXPECT_GE(ourQuality, theirQuality - 1.0) << "vips thumbnail: " << theirQuality << " dB";
  Result<PictureSize> size = probePicture(path);
  ASSERT_TRUE(size.ok()) << size.status().message();
  EXPECT_EQ(size->width, 512);
  EXPECT_EQ(size->height, 384);
}

INSTANTIATE_TEST_SUITE_P(Formats, PhonePictureTest,
                         ::testing::Values(PhoneCase{"heic", "photo.heic[Q=80]"},
                                           PhoneCase{"avif", "photo.avif[Q=80,compression=av1]"}),
                         [](const ::testing::TestParamInfo<PhoneCase>& info) {
                           return info.param.name;
                         });

// A print shop's CMYK JPEG carries no profile; its numbers mean ink through a standard press
// profile. Made here through libvips' standard CMYK profile, it must come back close to the
// picture it was made from, at full size and shrunk on load alike. (libvips' plain colour-space
// conversion, which its thumbnail() applies, gets 38 dB here.)
TEST(CmykWithoutProfileTest, ComesBackThroughTheStandardProfile) {
  testing::ScratchDir dir;
  const std::string source = (dir / "source.png").string();
  // Muted colours, which the press profile can all print, so that the way back can be exact.
  testing::save(testing::photoLikePicture(512, 512).linear(0.5, 64).cast(VIPS_FORMAT_UCHAR),
                source);
  const std::string path = (dir / "print.jpg").string();
  VImage::new_from_file(source.c_str())
      .icc_transform("cmyk", VImage::option()->set("input_profile", "srgb"))
      .write_to_file((path + "[Q=95,strip]").c_str());
  ASSERT_EQ(VImage::new_from_file(path.c_str()).get_typeof(VIPS_META_ICC_NAME), 0u);
  ASSERT_EQ(VImage::new_from_file(path.c_str()).interpretation(), VIPS_INTERPRETATION_CMYK);

  Result<RgbaPicture> shrunk = decodePictureResized(path, kSide, kSide);
  ASSERT_TRUE(shrunk.ok()) << shrunk.status().message();
  EXPECT_GT(testing::psnr(*shrunk, reference(source)), 40.0);

  Result<RgbaPicture> whole = decodePicture(path);
  ASSERT_TRUE(whole.ok()) << whole.status().message();
  const RgbaPicture known = toPicture(toSrgbRgba8(VImage::new_from_file(source.c_str())));
  EXPECT_GT(testing::psnr(*whole, known), 40.0);
}

}  // namespace
}  // namespace vellum
