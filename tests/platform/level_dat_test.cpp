// The world's level.dat as the game keeps it, and the number counter it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mc/connected_clients.h"
#include "mc/level.h"
#include "temporary_folder.h"
#include "world_files.h"

namespace {

using vellum::testing::readFile;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

// Little-endian NBT, built by hand as another program would write it.
std::string littleEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}
std::string tag(std::uint8_t type, const std::string& name, const std::string& payload) {
  return std::string(1, static_cast<char>(type)) + littleEndian(name.size(), 2) + name + payload;
}
std::string longTag(const std::string& name, std::uint64_t value) {
  return tag(4, name, littleEndian(value, 8));
}
std::string rootCompound(const std::string& fields) { return tag(10, "", fields + '\0'); }
std::string levelDatFile(std::uint32_t version, const std::string& compound) {
  return littleEndian(version, 4) + littleEndian(compound.size(), 4) + compound;
}

class LevelDatTest : public ::testing::Test {
 protected:
  std::filesystem::path world() const { return folder_ / "world"; }
  std::filesystem::path levelDat() const { return world() / "level.dat"; }
  std::int64_t firstNumberOfARun() {
    Level level(LevelStorage::open(world()), clients_);
    return level.getNewUniqueID();
  }

  TemporaryFolder folder_;
  ConnectedClients clients_;
};

TEST_F(LevelDatTest, FirstNumberOfAStartIsHandedOutAfterTheNextCountIsWritten) {
  Level level(LevelStorage::open(world()), clients_);
  EXPECT_EQ(level.getNewUniqueID(), -4294967295);
  EXPECT_EQ(readFile(levelDat()),
            levelDatFile(10, rootCompound(longTag("worldStartCount", 0xFFFFFFFE))));
  EXPECT_FALSE(std::filesystem::exists(world() / "level.dat.tmp"));
}

TEST_F(LevelDatTest, GameFieldsAreKeptByteForByte) {
  std::string before = tag(8, "LevelName", littleEndian(5, 2) + "Hello") +
                       tag(10, "abilities", tag(1, "flying", "\x01") + '\0');
  std::string after = tag(3, "StorageVersion", littleEndian(10, 4));
  std::filesystem::create_directories(world());
  writeFile(levelDat(),
            levelDatFile(9, rootCompound(before + longTag("worldStartCount", 0xFFFFFFF0) + after)));

  EXPECT_EQ(firstNumberOfARun(), static_cast<std::int64_t>(0xFFFFFFF000000001));
  EXPECT_EQ(readFile(levelDat()),
            levelDatFile(9, rootCompound(before + longTag("worldStartCount", 0xFFFFFFEF) + after)));
}

}  // namespace
