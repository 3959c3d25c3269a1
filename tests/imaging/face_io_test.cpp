// Face files and face PNGs written and read back, and the all-or-nothing file writing behind
// them.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "formats/atomic_file.h"
#include "imaging/face_file.h"
#include "imaging/face_png.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using testing::pixelAt;
using testing::TemporaryFolder;

// Random pixels over every alpha value, fully transparent ones with colour in them included,
// so that any premultiplying, dropped alpha or channel swap changes some pixel.
Face randomFace() {
  std::mt19937 random(1234);
  Face face;
  for (std::uint32_t& pixel : face) pixel = random();
  face[0] = packPixel(255, 128, 1, 0);
  face[1] = packPixel(1, 2, 3, 255);
  return face;
}

struct PngCase {
  int scale;
  bool fromBytes;  // Pass the face as pixel file bytes instead of pixel values.
};

void PrintTo(const PngCase& c, std::ostream* out) {
  *out << "scale " << c.scale << (c.fromBytes ? " from bytes" : "");
}

class FacePngTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(FacePngTest, DecodesBackToFace) {
  const PngCase& c = GetParam();
  const Face face = randomFace();
  TemporaryFolder dir;
  const std::filesystem::path path = dir / "face.png";
  const Status written = c.fromBytes ? writeFacePng(faceToBytes(face), path, c.scale)
                                     : writeFacePng(face, path, c.scale);
  ASSERT_TRUE(written.ok()) << written.message();

  vips::VImage png = vips::VImage::new_from_file(path.c_str());
  ASSERT_EQ(png.width(), 128 * c.scale);
  ASSERT_EQ(png.height(), 128 * c.scale);
  ASSERT_EQ(png.bands(), 4);
  ASSERT_EQ(png.format(), VIPS_FORMAT_UCHAR);
  std::size_t size = 0;
  auto* bytes = static_cast<std::uint8_t*>(png.write_to_memory(&size));
  int wrong = 0;
  for (int y = 0; y < png.height(); ++y) {
    for (int x = 0; x < png.width(); ++x) {
      const std::uint8_t* p = bytes + 4 * (std::size_t(y) * png.width() + x);
      wrong += Rgba{p[0], p[1], p[2], p[3]} != pixelAt(face, x / c.scale, y / c.scale);
    }
  }
  g_free(bytes);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"face.png"});
}

INSTANTIATE_TEST_SUITE_P(Scales, FacePngTest,
                         ::testing::Values(PngCase{1, false}, PngCase{3, false}, PngCase{2, true}),
                         [](const ::testing::TestParamInfo<PngCase>& info) {
                           return "scale" + std::to_string(info.param.scale) +
                                  (info.param.fromBytes ? "_bytes" : "");
                         });

TEST(FacePngTest, RejectsScaleOutOfRangeWithoutWriting) {
  TemporaryFolder dir;
  const Face face = randomFace();
  for (int scale : {0, -1, kMaxPngScale + 1}) {
    EXPECT_FALSE(writeFacePng(face, dir / "face.png", scale).ok()) << scale;
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST(FaceFileTest, LaysOutPixelsAsRgbaRowsFromTop) {
  Face face{};
  face[1] = packPixel(1, 2, 3, 4);                   // (1, 0)
  face[kFaceSide] = packPixel(5, 6, 7, 8);           // (0, 1)
  face[kFacePixels - 1] = packPixel(9, 10, 11, 12);  // (127, 127)
  TemporaryFolder dir;
  ASSERT_TRUE(writeFaceFile(face, dir / "face.bin").ok());

  const std::vector<std::uint8_t> bytes = testing::readBytes(dir / "face.bin");
  ASSERT_EQ(bytes.size(), kFaceBytes);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 8),
            (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 512, bytes.begin() + 516),
            (std::vector<std::uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()),
            (std::vector<std::uint8_t>{9, 10, 11, 12}));

  Result<Face> read = readFaceFile(dir / "face.bin");
  ASSERT_TRUE(read.ok()) << read.status().message();
  EXPECT_EQ(*read, face);
}

TEST(FaceFileTest, RejectsFilesOfWrongSize) {
  TemporaryFolder dir;
  for (std::size_t size : {std::size_t{0}, kFaceBytes - 1, kFaceBytes + 1}) {
    const std::filesystem::path path = dir / ("size" + std::to_string(size) + ".bin");
    testing::writeFile(path, std::string(size, 'x'));
    Result<Face> face = readFaceFile(path);
    ASSERT_FALSE(face.ok()) << size;
    EXPECT_NE(face.status().message().find(path.string()), std::string::npos);
  }
  EXPECT_FALSE(readFaceFile(dir / "missing.bin").ok());
  EXPECT_FALSE(readFaceFile(dir.path()).ok());
}

TEST(AtomicFileTest, ReplacesTargetAndLeavesNoTemporary) {
  TemporaryFolder dir;
  testing::writeFile(dir / "target", "old content");
  const std::string fresh = "new";
  ASSERT_TRUE(writeFileAtomically(
                  dir / "target",
                  std::span(reinterpret_cast<const std::uint8_t*>(fresh.data()), fresh.size()))
                  .ok());
  EXPECT_EQ(testing::readBytes(dir / "target"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
  struct stat info {};
  ASSERT_EQ(stat((dir / "target").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "temporary file permissions leaked";
}

TEST(AtomicFileTest, FailedWriteNamesPathAndLeavesNothing) {
  TemporaryFolder dir;
  testing::writeFile(dir / "plain", "");
  const std::uint8_t byte = 1;
  for (const std::filesystem::path& target :
       {dir / "missing" / "out", dir / "plain" / "out", dir.path() / ""}) {
    Status status = writeFileAtomically(target, std::span(&byte, 1));
    ASSERT_FALSE(status.ok()) << target;
    EXPECT_NE(status.message().find(target.string()), std::string::npos) << status.message();
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"plain"});
}

// A batch whose third target cannot be replaced (a directory is in the way) must take back the
// two files it already put in place.
TEST(AtomicFileTest, FailedBatchCommitRemovesWhatItWrote) {
  TemporaryFolder dir;
  std::filesystem::create_directories(dir / "c" / "occupied");
  const std::uint8_t byte = 1;
  {
    FileBatch batch;
    for (const char* name : {"a", "b", "c", "d"}) {
      ASSERT_TRUE(batch.stage(dir / name, std::span(&byte, 1)).ok()) << name;
    }
    Status status = batch.commit();
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find((dir / "c").string()), std::string::npos) << status.message();
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"c"});
}

TEST(AtomicFileTest, UncommittedBatchLeavesNothing) {
  TemporaryFolder dir;
  const std::uint8_t byte = 1;
  {
    FileBatch batch;
    ASSERT_TRUE(batch.stage(dir / "a", std::span(&byte, 1)).ok());
  }
  EXPECT_TRUE(dir.entries().empty());
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An unnamed temporary file has no name while it is written, so a writer killed then leaves
// nothing; it gets one only when it is put in place.
TEST(AtomicFileTest, UnnamedTemporaryIsInvisibleUntilCommitted) {
  TemporaryFolder dir;
  for (const bool targetExists : {false, true}) {
    if (targetExists) testing::writeFile(dir / "target", "old");
    FileBatch batch;
    ASSERT_TRUE(batch.stage(dir / "target", bytesOf("new")).ok());
    EXPECT_EQ(dir.entries().size(), targetExists ? 1u : 0u);
    ASSERT_TRUE(batch.commit().ok());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
    EXPECT_EQ(testing::readBytes(dir / "target"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  }
}

// Where temporary files must be named, those a killed writer left of the same target are
// removed by the next writer, but not one that a live writer holds, nor another target's.
TEST(AtomicFileTest, NamedTemporariesLeftByKilledWritersAreRemoved) {
  TemporaryFolder dir;
  const std::string prefix = temporaryNamePrefix(dir / "target");
  EXPECT_EQ(prefix, ".target.tmp-");
  testing::writeFile(dir / (prefix + "Killed"), "stale");
  testing::writeFile(dir / (prefix + "InUse1"), "being written");
  testing::writeFile(dir / ".other.tmp-Killed", "another target's");
  const int held = open((dir / (prefix + "InUse1")).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  {
    FileBatch batch(TemporaryFiles::kNamed);
    ASSERT_TRUE(batch.stage(dir / "target", bytesOf("new")).ok());
    // The stale one is gone already; the batch's own temporary file has a name.
    EXPECT_EQ(dir.entries().size(), 3u);
    ASSERT_TRUE(batch.commit().ok());
  }
  close(held);
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{".other.tmp-Killed", prefix + "InUse1", "target"}));
}

// Batches committed together: one batch that cannot be put in place fails alone, the others
// are written, what they were told to remove is gone, and nothing temporary stays, not even
// what killed writers of those files left.
TEST(AtomicFileTest, BatchesCommittedTogetherFailApart) {
  TemporaryFolder dir;
  std::filesystem::create_directories(dir / "blocked" / "occupied");
  testing::writeFile(dir / "stale", "old");
  std::filesystem::create_symlink("stale", dir / "stale-link");
  // Left by killed writers of a target written now and of one removed now.
  testing::writeFile(dir / ".a.tmp-Killed", "stale");
  testing::writeFile(dir / ".stale.tmp-Killed", "stale");
  std::vector<FileBatch> batches(3);
  ASSERT_TRUE(batches[0].stage(dir / "a", bytesOf("a")).ok());
  ASSERT_TRUE(batches[0].stage(dir / "b", bytesOf("b")).ok());
  batches[0].removeOnCommit(dir / "stale");
  batches[0].removeOnCommit(dir / "stale-link");  // a link is left alone
  ASSERT_TRUE(batches[1].stage(dir / "c", bytesOf("c")).ok());
  ASSERT_TRUE(batches[1].stage(dir / "blocked", bytesOf("x")).ok());
  ASSERT_TRUE(batches[2].stage(dir / "d", bytesOf("d")).ok());
  const std::vector<Status> results =
      commitTogether(std::vector<FileBatch*>{&batches[0], &batches[1], &batches[2]});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].ok()) << results[0].message();
  EXPECT_FALSE(results[1].ok());
  EXPECT_NE(results[1].message().find((dir / "blocked").string()), std::string::npos);
  EXPECT_TRUE(results[2].ok()) << results[2].message();
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b", "blocked", "d", "stale-link"}));
  for (FileBatch& batch : batches) EXPECT_EQ(batch.openFiles(), 0u);
}

// Names near the limit get a shorter temporary name, so writing them works, new or replaced.
TEST(AtomicFileTest, LongestNamesCanBeWritten) {
  TemporaryFolder dir;
  const std::string name(255, 'n');
  EXPECT_LE(temporaryNamePrefix(dir / name).size() + 6, 255u);
  EXPECT_NE(temporaryNamePrefix(dir / name), temporaryNamePrefix(dir / std::string(254, 'n')));
  for (const TemporaryFiles mode :
       {TemporaryFiles::kUnnamedWherePossible, TemporaryFiles::kNamed}) {
    for (int round = 0; round < 2; ++round) {
      FileBatch batch(mode);
      ASSERT_TRUE(batch.stage(dir / name, bytesOf("x")).ok());
      ASSERT_TRUE(batch.commit().ok());
    }
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
}

}  // namespace
}  // namespace vellum
