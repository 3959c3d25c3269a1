#include "imaging/lanczos_resample.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vellum {
namespace {

// A picture of `channels` channels whose every byte differs from its neighbours' in a way that
// a band resampled from the wrong rows would show.
PixelGrid patterned(int width, int height, int channels) {
  PixelGrid grid{width, height, channels, {}};
  grid.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                     static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < grid.pixels.size(); ++i) {
    grid.pixels[i] = static_cast<std::uint8_t>((i * 2654435761U) >> 13);
  }
  return grid;
}

struct ShapeCase {
  int width, height, channels;  // the source
  int toWidth, toHeight;
};

// Large pictures are resampled in bands of rows on several threads: the result must not depend
// on how many.
TEST(LanczosResampleTest, BandsOnThreadsGiveWhatOneThreadGives) {
  const ShapeCase cases[] = {
      {1200, 900, 3, 512, 384},  // a poster's picture
      {1100, 1000, 1, 128, 64},  // grey, few output rows for the bands
      {2000, 600, 3, 1024, 17},  // one band of 16 rows and a bit
      {640, 480, 3, 128, 96},    // too small to be worth threads
  };
  for (const ShapeCase& c : cases) {
    const PixelGrid source = patterned(c.width, c.height, c.channels);
    const PixelGrid alone = resampleLanczos3(source, c.toWidth, c.toHeight, 1);
    ASSERT_EQ(alone.pixels.size(), static_cast<std::size_t>(c.toWidth) *
                                       static_cast<std::size_t>(c.toHeight) *
                                       static_cast<std::size_t>(c.channels));
    for (unsigned threads : {2U, 4U, 7U}) {
      const PixelGrid banded = resampleLanczos3(source, c.toWidth, c.toHeight, threads);
      EXPECT_EQ(banded.pixels, alone.pixels)
          << c.width << "x" << c.height << " to " << c.toWidth << "x" << c.toHeight << " on "
          << threads << " threads";
    }
  }
}

TEST(LanczosResampleTest, FlatPictureStaysExactlyFlat) {
  PixelGrid flat{1500, 800, 3, {}};
  flat.pixels.assign(std::size_t{1500} * 800 * 3, 0);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 3) {
    flat.pixels[i] = 200;
    flat.pixels[i + 1] = 17;
    flat.pixels[i + 2] = 255;
  }
  const PixelGrid shrunk = resampleLanczos3(flat, 333, 111, 4);
  for (std::size_t i = 0; i < shrunk.pixels.size(); i += 3) {
    ASSERT_EQ(shrunk.pixels[i], 200) << i;
    ASSERT_EQ(shrunk.pixels[i + 1], 17) << i;
    ASSERT_EQ(shrunk.pixels[i + 2], 255) << i;
  }
}

}  // namespace
}  // namespace vellum
