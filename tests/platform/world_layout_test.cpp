// The world as the game lays it out: plain keys that other programs find, a world that another
// program wrote, and a world whose tables the game's own LevelDB compressed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "mc/level_storage.h"
#include "mc/stored_map.h"
#include "temporary_folder.h"
#include "world_files.h"

namespace {

using vellum::testing::mapRecord;
using vellum::testing::patternedPixelFile;
using vellum::testing::rawWorldContents;
using vellum::testing::readFile;
using vellum::testing::runHost;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;
using vellum::testing::writeRawWorld;

// Each test gets its own temporary folder, with the world in a subfolder so that pixel files can
// lie beside it.
class WorldLayoutTest : public ::testing::Test {
 protected:
  std::filesystem::path world() const { return folder_ / "world"; }
  TemporaryFolder folder_;
};

// Another program's record of another size than the plugin's faces is a map, but not one render
// can make a pixel file of: refused, saying its size.
TEST_F(WorldLayoutTest, RenderRefusesARecordOfAnotherSize) {
  struct Size {
    std::int16_t width;
    std::int16_t height;
  };
  std::map<std::string, std::string> records;
  // The sizes are wrong in height only, in width only, and too large rather than too small.
  for (const Size size : {Size{128, 64}, Size{64, 128}, Size{256, 128}}) {
    StoredMap map;
    // Packs the size into the map's number so that the loop below can recover it: 128 x 64 becomes
    // 128064, and 128064 / 1000 is 128 with remainder 64. This needs heights below 1000.
    map.mapId = size.width * 1000 + size.height;
    map.width = size.width;
    map.height = size.height;
    map.pixels.assign(static_cast<std::size_t>(size.width) * size.height, 0xFF112233u);
    records["map_" + std::to_string(map.mapId)] = encodeStoredMap(map);
  }
  writeRawWorld(world(), records);
  for (const auto& [key, record] : records) {
    const std::string number = key.substr(4);
    vellum::testing::ProcessResult rendered =
        runHost(world(), {"render", number, (folder_ / "out.bin").string()});
    EXPECT_EQ(rendered.exitCode, 1) << key;
    const std::int64_t mapId = std::stoll(number);
    const std::string size = std::to_string(mapId / 1000) + " x " + std::to_string(mapId % 1000);
    EXPECT_NE(rendered.err.find("a " + size + " map, not 128 x 128"), std::string::npos)
        << rendered.err;
    // A refused render must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.bin")) << key;
  }
}

TEST_F(WorldLayoutTest, StoredMapLivesUnderItsPlainKey) {
  writeFile(folder_ / "pic.bin", patternedPixelFile(3));
  vellum::testing::ProcessResult added = runHost(world(), {"add", (folder_ / "pic.bin").string()});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  // Takes off the newline that follows the printed number.
  std::string number = added.out.substr(0, added.out.size() - 1);

  std::map<std::string, std::string> contents = rawWorldContents(world());
  ASSERT_EQ(contents.count("map_" + number), 1u) << "no plain key map_" << number;
  vellum::Result<StoredMap> decoded = decodeStoredMap(contents.at("map_" + number));
  ASSERT_TRUE(decoded.ok()) << decoded.status().message();
  const StoredMap& map = *decoded;
  EXPECT_EQ(map.mapId, std::stoll(number));
  EXPECT_TRUE(std::memcmp(map.pixels.data(), patternedPixelFile(3).data(), vellum::kFaceBytes) ==
              0);
  for (const auto& [key, value] : contents) {
    // The length of 3 is needed: without it the literal would be an empty string, which each key
    // starts with.
    EXPECT_FALSE(key.starts_with(std::string("\0\0\0", 3))) << "a key behind a category";
  }
}

TEST_F(WorldLayoutTest, WorldWrittenByAnotherProgramListsAndRenders) {
  // Two maps, one with a number beyond 32 bits, among two keys that are not maps and must be
  // missing from the list.
  writeRawWorld(world(), {{"map_-4294967295", mapRecord(-4294967295, 4)},
                          {"map_17", mapRecord(17, 5)},
                          {"~local_player", "not a map"},
                          {"BiomeData", "not a map either"}});
  vellum::testing::ProcessResult listed = runHost(world(), {"list"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, "-4294967295\n17\n");
  // The variants repeat those given to mapRecord() above, so each map is compared with its own
  // picture.
  for (auto [number, variant] : {std::pair{"-4294967295", 4u}, std::pair{"17", 5u}}) {
    std::filesystem::path out = folder_ / (std::string(number) + ".bin");
    ASSERT_EQ(runHost(world(), {"render", number, out.string()}).exitCode, 0) << number;
    EXPECT_EQ(readFile(out), patternedPixelFile(variant)) << number;
  }
  EXPECT_EQ(rawWorldContents(world()).at("~local_player"), "not a map") << "left as it was";
}

// CRC-32C (Castagnoli) of bytes, as LevelDB checks its blocks.
std::uint32_t crc32c(std::string_view bytes) {
  // Works bit by bit from the low end. The term 0u - (crc & 1u) is all ones when the lowest bit is
  // set and zero otherwise, so the polynomial is mixed in only for a set bit.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char byte : bytes) {
    // Without the cast, a char of 0x80 or more could be sign-extended and flip the upper 24 bits
    // as well.
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Reads 7 bits a byte, lowest first, until a byte without its top bit, and leaves position just
// past it. For example, AC 02 gives 44 + (2 << 7) = 300. at() throws if the bytes run out.
std::uint64_t readVarint(const std::string& bytes, std::size_t* position) {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    auto byte = static_cast<unsigned char>(bytes.at((*position)++));
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

// Marks the index block of the table file at path as compressed in a way no LevelDB here knows
// (block type 9), with a checksum that matches, so that only the type is foreign.
void markIndexBlockUnknown(const std::filesystem::path& path) {
  std::string table = readFile(path);
  // A LevelDB table ends in a 48-byte footer, which begins with the handles of the metaindex block
  // and then the index block, each an offset and a size as varints.
  std::size_t position = table.size() - 48;
  readVarint(table, &position);  // the metaindex block's offset and size
  readVarint(table, &position);
  std::uint64_t offset = readVarint(table, &position);
  std::uint64_t size = readVarint(table, &position);
  // A block's size leaves out its trailer, so the type byte comes right after the contents and the
  // 4 checksum bytes after that.
  std::size_t typeAt = offset + size;
  table[typeAt] = 9;
  // The checksum covers the contents and the type byte, hence size + 1, and has to be computed
  // after the type is changed.
  std::uint32_t crc = crc32c(std::string_view(table).substr(offset, size + 1));
  // LevelDB stores checksums masked: rotated right by 15 bits, then a constant added, wrapping at
  // 32 bits.
  std::uint32_t masked = ((crc >> 15) | (crc << 17)) + 0xa282ead8u;
  // Stored low byte first: 0x12345678 would be written as 78 56 34 12.
  for (int i = 0; i < 4; ++i) table[typeAt + 1 + i] = static_cast<char>((masked >> (8 * i)) & 0xFF);
  writeFile(path, table);
}

TEST_F(WorldLayoutTest, WorldWithTablesOfAnUnknownTypeIsRefusedSayingSo) {
  // Writing this way also compacts the world into table files, which gives the loop below
  // something to mark.
  writeRawWorld(world(), {{"map_-4294967295", mapRecord(-4294967295, 6)}});
  int marked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(world() / "db")) {
    if (entry.path().extension() == ".ldb") {
      markIndexBlockUnknown(entry.path());
      ++marked;
    }
  }
  // Guards against passing for nothing: with no table marked, the world would still be readable.
  ASSERT_GT(marked, 0) << "no table file to mark";

  vellum::testing::ProcessResult listed = runHost(world(), {"list"});
  EXPECT_NE(listed.exitCode, 0);
  EXPECT_NE(listed.err.find("block type 9"), std::string::npos) << listed.err;
  // LevelDB's own wording must not reach the user; the message names the block type and the
  // world's folder instead.
  EXPECT_EQ(listed.err.find("bad block type"), std::string::npos) << listed.err;
  EXPECT_NE(listed.err.find(world().string()), std::string::npos) << listed.err;
}

}  // namespace
