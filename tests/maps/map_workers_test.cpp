/*
 * Turns patterned pixel files into maps on a running server and checks the outcome in storage, in
 * the level's in-memory records and in the packets its client receives. The fixture owns the
 * server, so each test begins with a fresh one, and the parameterized fixtures below inherit it to
 * vary the map number or the kind of path. Results are read back through the storage key and
 * decoded, so a face is compared as it was stored, not as it was passed in.
 */
#include "maps/map_workers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mc/packet.h"
#include "mc/stored_map.h"
#include "running_server.h"

namespace {

using vellum::createMapFromFile;
using vellum::replaceMapFromFile;
using vellum::testing::patternedPixelFile;
using vellum::testing::RunningServer;
using vellum::testing::writeFile;

class MapWorkersTest : public ::testing::Test {
 protected:
  // The variant picks both the file name and the content, so a repeated variant rewrites the same
  // file and two variants give faces that can be told apart.
  std::string pixelFile(unsigned variant) {
    std::string path = (server_.folder() / ("pic" + std::to_string(variant) + ".bin")).string();
    writeFile(path, patternedPixelFile(variant));
    return path;
  }

  // A missing key and an undecodable record both give nullopt, but the second also fails the test,
  // so a check that nothing is stored can't pass on a damaged record. EXPECT is used because
  // ASSERT can't return from a function with a result.
  std::optional<StoredMap> stored(std::int64_t mapId) {
    std::optional<std::string> bytes = server_.storage().get(storedMapKey(mapId), kMapCategory);
    if (!bytes) return std::nullopt;
    vellum::Result<StoredMap> map = decodeStoredMap(*bytes);
    EXPECT_TRUE(map.ok()) << map.status().message();
    if (!map.ok()) return std::nullopt;
    return *map;
  }

  // Needs at least 65536 bytes, since the copy takes 16384 pixels of 4 bytes whatever the string's
  // size. On a little-endian machine bytes 10 20 30 40 (hex) become 0x40302010, and opaque turns
  // that into 0xFF302010.
  static std::vector<std::uint32_t> facePixels(const std::string& bytes, bool opaque) {
    std::vector<std::uint32_t> pixels(16384);
    std::memcpy(pixels.data(), bytes.data(), 65536);
    if (opaque) {
      for (auto& pixel : pixels) pixel |= 0xFF000000u;
    }
    return pixels;
  }

  // The next number the level will hand out, drawn and so used up.
  std::int64_t drawNumber() { return server_.level().getNewUniqueID(); }

  RunningServer server_;
};

TEST_F(MapWorkersTest, AddMapStoresLocksPlacesAndBroadcastsTheFace) {
  std::string path = pixelFile(1);
  std::int64_t mapId = createMapFromFile(path, /*keepAlpha=*/true);
  ASSERT_LT(mapId, std::int64_t{INT32_MIN}) << "new numbers are negative, outside the 32-bit range";

  std::optional<StoredMap> map = stored(mapId);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->mapId, mapId);
  EXPECT_TRUE(map->locked);
  EXPECT_EQ(map->scale, 4);
  EXPECT_EQ(map->xCenter, 1000000000);
  EXPECT_EQ(map->zCenter, 1000000000);
  EXPECT_EQ(map->dimension, 0);
  EXPECT_EQ(map->pixels, facePixels(patternedPixelFile(1), false));

  MapItemSavedData* record = server_.level().getMapDataManager().findMapSavedData(mapId);
  ASSERT_NE(record, nullptr);
  // The float comparison is exact: 1000000000 is 1953125 * 512, and 1953125 fits in a float's
  // 24-bit significand.
  EXPECT_EQ(record->origin(), (Vec3{1.0e9f, 0.0f, 1.0e9f}));
  EXPECT_EQ(record->center(), (BlockPos{1000000000, 0, 1000000000}));
  EXPECT_EQ(record->scaleStep(), 0);
  EXPECT_EQ(record->dimension().raw(), 0);
  EXPECT_FALSE(record->isLegacyLevel());
  EXPECT_FALSE(record->isCentered());
  EXPECT_EQ(server_.client().latestFace(mapId), map->pixels);
}

// Clients are sent a face only once it is stored: a client that asks for the map as the face
// arrives finds that face in the world.
TEST_F(MapWorkersTest, FaceIsStoredBeforeClientsAreSentIt) {
  std::vector<std::string> problems;
  server_.client().setFaceListener([&](std::int64_t mapId, std::span<const std::uint32_t> face) {
    std::optional<StoredMap> map = stored(mapId);
    if (!map) {
      problems.push_back("map " + std::to_string(mapId) + " not stored yet");
    } else if (!std::equal(face.begin(), face.end(), map->pixels.begin(), map->pixels.end())) {
      // Map 12 is replaced twice, so on the second send a record already exists and only comparing
      // the pixels shows whether the newer face was stored first.
      problems.push_back("map " + std::to_string(mapId) + " stored with another face");
    }
  });
  createMapFromFile(pixelFile(11), true);
  replaceMapFromFile(pixelFile(12), 12, true);
  replaceMapFromFile(pixelFile(13), 12, false);
  // The listener holds references to locals of this test, so it is removed before they go. The
  // packet count then proves that it had faces to check.
  server_.client().setFaceListener(nullptr);
  EXPECT_EQ(server_.client().packetsReceived(), 3u);
  EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST_F(MapWorkersTest, EveryPacketMadeIsDestroyed) {
  // The count is shared by the whole process, so the test compares it with its starting value
  // instead of zero.
  const std::size_t before = ClientboundMapItemDataPacket::liveCount();
  for (unsigned i = 0; i < 3; ++i) {
    createMapFromFile(pixelFile(14), i % 2 == 0);
    replaceMapFromFile(pixelFile(15), 15, true);
  }
  EXPECT_EQ(server_.client().packetsReceived(), 6u);
  EXPECT_EQ(ClientboundMapItemDataPacket::liveCount(), before);
}

// The number drawn at the end must be first + 2; a create that drew an extra number, before or
// after storing, would leave a gap.
TEST_F(MapWorkersTest, EachCreateDrawsExactlyOneNumber) {
  std::string path = pixelFile(2);
  std::int64_t first = createMapFromFile(path, true);
  std::int64_t second = createMapFromFile(path, false);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(drawNumber(), second + 1);
}

// The flag passed to the workers keeps alpha, while the one passed to facePixels forces it, so the
// two are opposite in each pair.
TEST_F(MapWorkersTest, AlphaIsForcedOnlyWhenAsked) {
  std::string path = pixelFile(3);
  EXPECT_EQ(stored(createMapFromFile(path, false))->pixels,
            facePixels(patternedPixelFile(3), true));
  EXPECT_EQ(stored(createMapFromFile(path, true))->pixels,
            facePixels(patternedPixelFile(3), false));
  EXPECT_EQ(stored(replaceMapFromFile(path, 77, true))->pixels,
            facePixels(patternedPixelFile(3), false));
}

// Drawing a number before and after the failed calls exposes a draw between them: the second would
// then be before + 2 or more.
TEST_F(MapWorkersTest, FileThatDoesNotOpenFailsBeforeTheLevelIsAsked) {
  std::int64_t before = drawNumber();
  EXPECT_EQ(createMapFromFile((server_.folder() / "missing.bin").string(), true), -1);
  EXPECT_EQ(replaceMapFromFile((server_.folder() / "missing.bin").string(), 5, true), -1);
  EXPECT_EQ(drawNumber(), before + 1) << "no number was drawn";
  EXPECT_EQ(server_.client().packetsReceived(), 0u);
  EXPECT_FALSE(stored(5));
}

// The missing file still gives -1 with the level stopped, so opening the file comes first. With a
// readable file the workers differ: replace returns -2 and create throws.
TEST_F(MapWorkersTest, WithoutALevel) {
  std::string path = pixelFile(4);
  server_.stopLevel();
  EXPECT_EQ(replaceMapFromFile((server_.folder() / "missing.bin").string(), 5, true), -1);
  EXPECT_EQ(createMapFromFile((server_.folder() / "missing.bin").string(), true), -1);
  EXPECT_EQ(replaceMapFromFile(path, 5, true), -2);
  EXPECT_THROW(createMapFromFile(path, true), std::bad_optional_access);
  server_.restartLevel();
  EXPECT_FALSE(stored(5));
  EXPECT_EQ(server_.client().packetsReceived(), 0u);
}

// The id is 32 bits wide and the result 64, so -1 must stay -1 and not become 4294967295.
struct ReplaceCase {
  std::int32_t id;
  std::int64_t expected;
};

class ReplaceNumbersTest : public MapWorkersTest,
                           public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceNumbersTest, WritesTheSignExtendedNumberAndReturnsIt) {
  std::string path = pixelFile(5);
  EXPECT_EQ(replaceMapFromFile(path, GetParam().id, true), GetParam().expected);
  std::optional<StoredMap> map = stored(GetParam().expected);
  ASSERT_TRUE(map) << storedMapKey(GetParam().expected) << " not stored";
  EXPECT_EQ(map->mapId, GetParam().expected);
}

// -1 and -2 are also what a failed replace returns, so for these ids the return value alone proves
// nothing; the test's look into storage tells success from failure.
INSTANTIATE_TEST_SUITE_P(Numbers, ReplaceNumbersTest,
                         ::testing::Values(ReplaceCase{5, 5}, ReplaceCase{-1, -1},
                                           ReplaceCase{-2, -2}, ReplaceCase{-5, -5},
                                           ReplaceCase{0, 0}, ReplaceCase{INT32_MAX, INT32_MAX},
                                           ReplaceCase{INT32_MIN, INT32_MIN}));

TEST_F(MapWorkersTest, ReplaceOverwritesAnExistingMapsFace) {
  std::int64_t mapId = replaceMapFromFile(pixelFile(6), 9, true);
  replaceMapFromFile(pixelFile(7), 9, true);
  EXPECT_EQ(stored(mapId)->pixels, facePixels(patternedPixelFile(7), false));
  EXPECT_EQ(server_.client().latestFace(9), facePixels(patternedPixelFile(7), false));
}

// With no bytes to read, the pixels count as zero and forced alpha makes each 0xFF000000. The
// expectation is built by hand because facePixels would read past an empty string.
TEST_F(MapWorkersTest, EmptyAndShortFilesStillMakeAMap) {
  std::string empty = (server_.folder() / "empty.bin").string();
  writeFile(empty, "");
  std::int64_t mapId = createMapFromFile(empty, false);
  ASSERT_LT(mapId, std::int64_t{INT32_MIN});
  std::vector<std::uint32_t> opaqueBlack(16384, 0xFF000000u);
  EXPECT_EQ(stored(mapId)->pixels, opaqueBlack);
}

TEST_F(MapWorkersTest, MapSurvivesClosingAndReopeningTheWorld) {
  std::int64_t mapId = createMapFromFile(pixelFile(8), false);
  server_.restartLevel();
  EXPECT_EQ(stored(mapId)->pixels, facePixels(patternedPixelFile(8), true));
  // For example, -4294967295 (high half -1, low half 1) is followed after the reopen by
  // -8589934591 (high half -2, low half 1).
  EXPECT_EQ(createMapFromFile(pixelFile(8), false), mapId - (std::int64_t{1} << 32))
      << "a reopen begins the next start: its high half one lower, its low half from 1";
}

// Paths that name something other than a regular file give -1 and never block.
class NonRegularPathTest : public MapWorkersTest,
                           public ::testing::WithParamInterface<const char*> {
 protected:
  // Each kind is made on disk only when its case runs. Nothing ever writes to the FIFO, so a plain
  // blocking open for reading would hang the test.
  std::string makePath(const std::string& kind) {
    std::filesystem::path path = server_.folder() / kind;
    if (kind == "directory") std::filesystem::create_directory(path);
    if (kind == "fifo") {
      EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    if (kind == "dangling-link") std::filesystem::create_symlink(server_.folder() / "gone", path);
    if (kind == "socket") {
      // A socket's path has room for about a hundred bytes, whatever the folder's path is.
      socketFolder_.emplace(vellum::testing::systemTemporaryParent());
      path = *socketFolder_ / "socket";
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      EXPECT_LT(path.string().size(), sizeof(address.sun_path));
      // The address starts zeroed and the copy stops one byte short, so the path stays terminated.
      std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
      EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
      socketDescriptor_ = fd;
    }
    // This device opens and yields zeros without end, so a failed read can't rule it out, only its
    // type.
    if (kind == "device") return "/dev/zero";
    // The explicit length keeps the NUL and the x after it. The text before the NUL names a real
    // pixel file, which a call that stops at the NUL would open.
    if (kind == "embedded-nul") return pixelFile(9) + std::string("\0x", 2);
    return path.string();
  }
  // Runs before the members are destroyed, so the socket is closed while its folder still exists;
  // -1 means that this case made none.
  void TearDown() override {
    if (socketDescriptor_ >= 0) close(socketDescriptor_);
  }
  int socketDescriptor_ = -1;
  std::optional<vellum::testing::TemporaryFolder> socketFolder_;
};

TEST_P(NonRegularPathTest, GivesMinusOneForBothWorkers) {
  std::string path = makePath(GetParam());
  EXPECT_EQ(createMapFromFile(path, true), -1);
  EXPECT_EQ(replaceMapFromFile(path, 3, true), -1);
  EXPECT_EQ(server_.client().packetsReceived(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonRegularPathTest,
                         ::testing::Values("directory", "fifo", "dangling-link", "socket", "device",
                                           "embedded-nul"),
                         [](const auto& info) {
                           // Test names can't contain dashes, so "dangling-link" becomes
                           // "danglinglink".
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

// Counterpart of the dangling link: links are followed, and the type of the target decides.
TEST_F(MapWorkersTest, LinkToARegularFileOpens) {
  std::filesystem::path link = server_.folder() / "link.bin";
  std::filesystem::create_symlink(pixelFile(10), link);
  EXPECT_LT(createMapFromFile(link.string(), true), std::int64_t{INT32_MIN});
}

}  // namespace
