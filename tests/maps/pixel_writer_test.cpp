/*
 * Checks how single pixels and whole faces are written into a map record, and which save, client
 * and viewer marks that leaves behind. Each test starts from the fixture's fresh record, adds
 * viewers where their bounds matter, and either calls setPixel directly or sends bytes through
 * fillFromStream. The expectations for a fill rest on one rule: the first and last pixel are
 * cleared as ordinary pixel changes, while the bytes from the stream land without marking
 * anything. What a fill marks therefore depends on what those two corners held before it, not on
 * the new picture.
 */
#include "maps/pixel_writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "temporary_folder.h"

namespace {

using vellum::fillFromStream;
using vellum::setPixel;

constexpr std::uint32_t kOpaque = 0xFF000000u;

// Builds the expected word from the file's bytes with the first byte lowest, so 01 02 03 04 gives
// 0x04030201. The cast to unsigned char matters: where char is signed, a byte of 0x80 or more
// would otherwise set all the higher bits.
std::uint32_t wordAt(const std::string& bytes, std::size_t pixel) {
  std::uint32_t value = 0;
  for (int b = 3; b >= 0; --b) {
    value = (value << 8) | static_cast<unsigned char>(bytes[4 * pixel + b]);
  }
  return value;
}

struct Rectangle {
  std::uint32_t minX, minY, maxX, maxY;
  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

Rectangle rectangleOf(const MapItemTrackedActor& viewer) {
  return {viewer.minX, viewer.minY, viewer.maxX, viewer.maxY};
}

class PixelWriterTest : public ::testing::Test {
 protected:
  // The rectangle is stored even for a viewer that is not dirty, so a test can plant stale bounds
  // and see whether they are dropped. The returned reference is usable as long as record_ holds
  // the viewer.
  MapItemTrackedActor& addViewer(bool dirty, Rectangle rectangle = {0, 0, 0, 0}) {
    auto viewer = std::make_shared<MapItemTrackedActor>();
    viewer->dirty = dirty;
    viewer->minX = rectangle.minX;
    viewer->minY = rectangle.minY;
    viewer->maxX = rectangle.maxX;
    viewer->maxY = rectangle.maxY;
    record_.trackedActors.push_back(viewer);
    return *viewer;
  }

  void fill(const std::string& bytes, bool keepAlpha) {
    std::istringstream in(bytes, std::ios::binary);
    fillFromStream(record_, in, keepAlpha);
  }

  void paintEveryPixel(std::uint32_t value) { record_.pixels.fill(value); }

  MapItemSavedData record_{1};
};

TEST_F(PixelWriterTest, UnchangedPixelTouchesNothing) {
  record_.pixels[5 + 128 * 9] = 0x11223344;
  MapItemTrackedActor& viewer = addViewer(false);
  EXPECT_FALSE(setPixel(record_, 0x11223344, 5, 9));
  EXPECT_FALSE(record_.dirtyForSave);
  EXPECT_FALSE(record_.dirtyForClients);
  EXPECT_FALSE(viewer.dirty);
}

// The dirty viewer's bounds take in (5, 9): x 3 to 4 becomes 3 to 5 and y 10 to 12 becomes 9 to
// 12. The clean one must forget its 100s, or it would report a far too large area.
TEST_F(PixelWriterTest, ChangedPixelMarksRecordAndGrowsEveryViewersRectangle) {
  MapItemTrackedActor& clean = addViewer(false, {100, 100, 100, 100});
  MapItemTrackedActor& dirty = addViewer(true, {3, 10, 4, 12});

  EXPECT_TRUE(setPixel(record_, 7, 5, 9));
  EXPECT_EQ(record_.pixels[5 + 128 * 9], 7u);
  EXPECT_TRUE(record_.dirtyForSave);
  EXPECT_TRUE(record_.dirtyForClients);
  EXPECT_TRUE(clean.dirty);
  EXPECT_EQ(rectangleOf(clean), (Rectangle{5, 9, 5, 9})) << "a clean viewer restarts its bounds";
  EXPECT_EQ(rectangleOf(dirty), (Rectangle{3, 9, 5, 12}));

  // The first change made this viewer dirty, so its bounds now grow instead of restarting.
  EXPECT_TRUE(setPixel(record_, 7, 2, 20));
  EXPECT_EQ(rectangleOf(clean), (Rectangle{2, 9, 5, 20}));
}

TEST_F(PixelWriterTest, RecordWithoutViewersOnlyChangesPixelAndFlags) {
  // The highest valid coordinates reach the last word: 127 + 128 * 127 = 16383.
  EXPECT_TRUE(setPixel(record_, 1, 127, 127));
  EXPECT_EQ(record_.pixels[16383], 1u);
  EXPECT_TRUE(record_.dirtyForSave);
}

TEST_F(PixelWriterTest, FullFileLandsWordForWord) {
  std::string file = vellum::testing::patternedPixelFile(3);
  fill(file, /*keepAlpha=*/true);
  for (std::size_t i = 0; i < 16384; ++i) ASSERT_EQ(record_.pixels[i], wordAt(file, i)) << i;
}

TEST_F(PixelWriterTest, NoAlphaForcesOnlyTheFourthByte) {
  std::string file = vellum::testing::patternedPixelFile(4);
  fill(file, /*keepAlpha=*/false);
  for (std::size_t i = 0; i < 16384; ++i) {
    ASSERT_EQ(record_.pixels[i], wordAt(file, i) | kOpaque) << i;
  }
  // Without a zero fourth byte in the pattern, the loop could pass even if nothing forced the
  // alpha.
  EXPECT_EQ(static_cast<unsigned char>(file[3]), 0x00) << "the pattern has transparent pixels";
}

TEST_F(PixelWriterTest, BytesPastTheFaceAreIgnored) {
  std::string file = vellum::testing::patternedPixelFile(5);
  // A face takes 16384 * 4 = 65536 bytes, and the 70000 extra ones would cover another whole face
  // if reading went on or wrapped around.
  fill(file + std::string(70000, '\x7f'), /*keepAlpha=*/true);
  MapItemSavedData exact(2);
  std::istringstream in(file, std::ios::binary);
  fillFromStream(exact, in, true);
  EXPECT_EQ(record_.pixels, exact.pixels);
}

// The corners are cleared before the read, so with no bytes to replace them they end as zero plus
// alpha. The other pixels keep their colour, 0x00ABCDEF becoming 0xFFABCDEF.
TEST_F(PixelWriterTest, EmptyFileLeavesAllButTheCornersAndStillForcesAlpha) {
  paintEveryPixel(0x00ABCDEF);
  fill("", /*keepAlpha=*/false);
  EXPECT_EQ(record_.pixels[0], kOpaque);
  EXPECT_EQ(record_.pixels[16383], kOpaque);
  for (std::size_t i = 1; i < 16383; ++i) ASSERT_EQ(record_.pixels[i], 0xFFABCDEFu) << i;
}

TEST_F(PixelWriterTest, SixByteFileCoversOneAndAHalfPixels) {
  paintEveryPixel(0xAABBCCDD);
  // The length is given so that the string holds exactly six bytes. Four fill pixel 0, and 05 06
  // replace the two low bytes of pixel 1.
  fill(std::string("\x01\x02\x03\x04\x05\x06", 6), /*keepAlpha=*/true);
  EXPECT_EQ(record_.pixels[0], 0x04030201u);
  EXPECT_EQ(record_.pixels[1], 0xAABB0605u) << "upper bytes kept";
  EXPECT_EQ(record_.pixels[2], 0xAABBCCDDu);
  EXPECT_EQ(record_.pixels[16383], 0u) << "the far corner was cleared and not reached";
}

// Both corners go from 9 to 0, and the two changes at (0, 0) and (127, 127) together span the
// face, whatever bounds a viewer had before.
TEST_F(PixelWriterTest, NonZeroCornersMarkTheWholeFaceForEveryViewer) {
  paintEveryPixel(9);
  MapItemTrackedActor& clean = addViewer(false);
  MapItemTrackedActor& small = addViewer(true, {40, 40, 41, 41});
  fill(vellum::testing::patternedPixelFile(6), true);
  for (const MapItemTrackedActor* viewer : {&clean, &small}) {
    EXPECT_TRUE(viewer->dirty);
    EXPECT_EQ(rectangleOf(*viewer), (Rectangle{0, 0, 127, 127}));
  }
}

// In a fresh record the corners are zero already, so clearing them changes nothing and no mark is
// set.
TEST_F(PixelWriterTest, ZeroCornersMarkNothingAlthoughTheFaceChanges) {
  MapItemTrackedActor& viewer = addViewer(false);
  fill(vellum::testing::patternedPixelFile(7), true);
  EXPECT_FALSE(record_.dirtyForSave);
  EXPECT_FALSE(record_.dirtyForClients);
  EXPECT_FALSE(viewer.dirty);
  EXPECT_NE(record_.pixels[1], 0u);
}

TEST_F(PixelWriterTest, OneNonZeroCornerMarksJustThatPixel) {
  record_.pixels[16383] = 5;
  MapItemTrackedActor& viewer = addViewer(false);
  fill(vellum::testing::patternedPixelFile(8), true);
  EXPECT_TRUE(record_.dirtyForSave);
  EXPECT_EQ(rectangleOf(viewer), (Rectangle{127, 127, 127, 127}));
}

}  // namespace
