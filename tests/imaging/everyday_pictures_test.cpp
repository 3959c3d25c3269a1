// Pictures as phones make them: HEIC and AVIF photos. Each is made here by libvips from a known
// picture and must decode as close to it as libvips' own thumbnail tool gets.

#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "imaging/decode.h"
#include "imaging/vips_image.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using vips::VImage;

// The known picture at kFaceSide x kFaceSide, as libvips' thumbnail makes it from the lossless
// source.
RgbaPicture reference(const std::string& losslessSource) {
  return toPicture(toSrgbRgba8(
      VImage::thumbnail(losslessSource.c_str(), kFaceSide,
                        VImage::option()->set("height", kFaceSide)->set("size", VIPS_SIZE_FORCE))));
}

struct PhoneCase {
  std::string name;
  std::string file;  // with save options
};

void PrintTo(const PhoneCase& c, std::ostream* out) { *out << c.name; }

class PhonePictureTest : public ::testing::TestWithParam<PhoneCase> {};

TEST_P(PhonePictureTest, DecodesAsCloseAsVipsThumbnail) {
  testing::TemporaryFolder dir;
  const std::string source = (dir / "source.png").string();
  testing::save(testing::photoLikePicture(512, 384), source);
  const std::string saved = (dir / GetParam().file).string();
  // Encoded by the vips tool, in a process of its own: the HEVC encoder keeps a little memory
  // to the end, which a leak checker in this process would report.
  ASSERT_EQ(std::system(("vips copy '" + source + "' '" + saved + "'").c_str()), 0);
  const std::string path = saved.substr(0, saved.find('['));

  Result<RgbaPicture> ours = decodePictureResized(path, kFaceSide, kFaceSide);
  ASSERT_TRUE(ours.ok()) << ours.status().message();
  const RgbaPicture theirs = toPicture(toSrgbRgba8(
      VImage::thumbnail(path.c_str(), kFaceSide,
                        VImage::option()->set("height", kFaceSide)->set("size", VIPS_SIZE_FORCE))));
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

}  // namespace
}  // namespace vellum
