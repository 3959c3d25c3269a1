/*
 * Exercises LevelStorage on real world folders: where keys live, how prefixes are walked, what
 * bytes keys may hold, and how opening can fail. Each test opens the same "world" subfolder of its
 * own temporary folder, so a second open() within a test reaches the data the first one wrote.
 * That works only once the first handle is gone, since a world that is still held refuses to open
 * again.
 */
#include "mc/level_storage.h"

#include <gtest/gtest.h>

#include <map>

#include "temporary_folder.h"

namespace {

using vellum::testing::TemporaryFolder;

class LevelStorageTest : public ::testing::Test {
 protected:
  std::unique_ptr<LevelStorage> open() { return LevelStorage::open(folder_.path() / "world"); }

  TemporaryFolder folder_;
};

TEST_F(LevelStorageTest, CategoryDoesNotChangeWhereAKeyLives) {
  auto storage = open();
  storage->put("map_1", "six", kMapCategory);
  storage->put("map_1", "seven", StorageCategory{7});

  // None of these categories is the 7 of the last put, yet each must see "seven": the second put
  // replaced the first value instead of adding a key beside it.
  for (StorageCategory category : {kMapCategory, kServerCategory, StorageCategory{-1}}) {
    EXPECT_TRUE(storage->hasKey("map_1", category));
    EXPECT_EQ(storage->get("map_1", category), "seven");
  }
  storage->deleteData("map_1", StorageCategory{9});
  EXPECT_FALSE(storage->hasKey("map_1", kMapCategory));
}

TEST_F(LevelStorageTest, HasKeyIsExactNotPrefix) {
  auto storage = open();
  storage->put("map_12", "x", kMapCategory);
  EXPECT_FALSE(storage->hasKey("map_1", kMapCategory));
  EXPECT_FALSE(storage->hasKey("map_123", kMapCategory));
  EXPECT_TRUE(storage->hasKey("map_12", kMapCategory));
}

TEST_F(LevelStorageTest, WalkHandsOverTextAfterPrefixOfMatchingKeysOnly) {
  auto storage = open();
  storage->put("map_", "empty", kMapCategory);
  storage->put("map_2", "two", kMapCategory);
  storage->put("map_10", "ten", kMapCategory);
  storage->put("mapx", "no", kMapCategory);
  storage->put("map", "no", kMapCategory);
  storage->put("~local_player", "no", StorageCategory{7});
  // Four bytes and then "map_5" make nine. The length is given because the text starts with zero
  // bytes, and the key must not match although "map_" occurs inside it.
  storage->put(std::string("\0\0\0\x06map_5", 9), "no: a key of the earlier layout's bytes",
               kMapCategory);

  std::map<std::string, std::string> seen;
  std::vector<std::string> order;
  storage->forEachKeyWithPrefix("map_", StorageCategory{7},
                                [&](std::string_view key, std::string_view value) {
                                  order.emplace_back(key);
                                  seen.emplace(key, value);
                                });
  // Keys arrive in byte order, not numeric order: "10" precedes "2" because '1' sorts before '2'.
  // The key equal to the prefix comes first, as empty text.
  EXPECT_EQ(order, (std::vector<std::string>{"", "10", "2"}));
  EXPECT_EQ(seen["2"], "two");
}

TEST_F(LevelStorageTest, KeysMayHoldAnyBytes) {
  auto storage = open();
  std::string key("a\0b\xff", 4);
  storage->put(key, std::string("v\0", 2), kMapCategory);
  EXPECT_TRUE(storage->hasKey(key, kMapCategory));
  EXPECT_FALSE(storage->hasKey("a", kMapCategory));
  EXPECT_EQ(storage->get(key, kMapCategory), std::string("v\0", 2));
}

TEST_F(LevelStorageTest, DataSurvivesReopen) {
  // The temporary handle is destroyed at the end of this statement, which releases the world for
  // the next line.
  open()->put("map_7", "kept", kMapCategory);
  EXPECT_EQ(open()->get("map_7", kMapCategory), "kept");
}

TEST_F(LevelStorageTest, SecondOpenOfAHeldWorldNamesTheFolder) {
  auto first = open();
  try {
    open();
    FAIL() << "a held world opened twice";
  } catch (const StorageError& error) {
    EXPECT_NE(std::string(error.what()).find((folder_.path() / "world").string()),
              std::string::npos);
    EXPECT_NE(std::string(error.what()).find("in use"), std::string::npos) << error.what();
  }
}

TEST_F(LevelStorageTest, WorldThatIsAFileIsRefusedClearly) {
  vellum::testing::writeFile(folder_ / "world", "not a folder");
  EXPECT_THROW(open(), StorageError);
}

TEST_F(LevelStorageTest, NewWorldFolderIsPrivateToItsOwner) {
  open();
  auto permissions = std::filesystem::status(folder_.path() / "world").permissions();
  EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

}  // namespace
