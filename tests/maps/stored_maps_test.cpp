/*
 * Puts keys straight into a running server's storage and checks which numbers the listing reads
 * from them and which key a delete removes. Listing goes by the text after the prefix, in the
 * storage's key order, while deleting goes by number. Later tests tie this to maps made by the
 * workers and to a stopped level.
 */
#include "maps/stored_maps.h"

#include <gtest/gtest.h>

#include "maps/map_workers.h"
#include "running_server.h"

namespace {

using vellum::delMap;
using vellum::getMapList;
using vellum::testing::RunningServer;

class StoredMapsTest : public ::testing::Test {
 protected:
  // The value is no real map record, so these tests also show that listing and deleting need only
  // the key.
  void storeKey(const std::string& textAfterPrefix, StorageCategory category = kMapCategory) {
    server_.storage().put("map_" + textAfterPrefix, "value", category);
  }

  RunningServer server_;
};

TEST_F(StoredMapsTest, EmptyStorageListsNothing) {
  server_.storage().put("~local_player", "v", StorageCategory{7});
  server_.storage().put("mapx1", "v", kMapCategory);
  EXPECT_TRUE(getMapList().empty());
}

struct KeyTextCase {
  const char* name;
  std::vector<std::string> texts;      // texts after "map_", stored in category 6
  std::vector<std::int64_t> expected;  // in walk order (the storage's key order)
};

class KeyTextTest : public StoredMapsTest, public ::testing::WithParamInterface<KeyTextCase> {};

// In Mixed, byte order puts the space first, then plus, minus, digits and letters. "5x" reads as 5
// and "abc" is skipped. In Limits, numbers one past either end are skipped, not clamped.
TEST_P(KeyTextTest, ListsWhatReadsAsANumberAndSkipsTheRest) {
  for (const auto& text : GetParam().texts) storeKey(text);
  EXPECT_EQ(getMapList(), GetParam().expected);
}

// The storage walks keys in byte order, so each case lists its expectation in that order.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeyTextTest,
    ::testing::Values(
        KeyTextCase{"Mixed", {"12", "abc", "007", "-3", "5x", " 8", "+4"}, {8, 4, -3, 7, 12, 5}},
        KeyTextCase{"Limits",
                    {"9223372036854775807", "9223372036854775808", "-9223372036854775808",
                     "-9223372036854775809"},
                    {INT64_MIN, INT64_MAX}},
        KeyTextCase{"Empty", {""}, {}}, KeyTextCase{"DuplicatesKept", {"7", "07"}, {7, 7}},
        KeyTextCase{"NonDigitsOnly", {"-", "+", " ", "x1"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Key 70 begins with the digit 7 and must survive delMap(7).
TEST_F(StoredMapsTest, DeleteRemovesTheKeyOfExactlyThatNumber) {
  storeKey("-7");
  storeKey("0");
  storeKey("70");
  EXPECT_TRUE(delMap(-7));
  EXPECT_FALSE(delMap(-7)) << "already gone";
  EXPECT_TRUE(delMap(0));
  EXPECT_FALSE(delMap(7));
  EXPECT_EQ(getMapList(), (std::vector<std::int64_t>{70}));
}

// The low 32 bits of 2^40 + 5 are 5, so a number cut to 32 bits would remove map_5 instead.
TEST_F(StoredMapsTest, DeleteKeepsAllSixtyFourBits) {
  std::int64_t big = (std::int64_t{1} << 40) + 5;
  storeKey(std::to_string(big));
  storeKey("5");
  EXPECT_TRUE(delMap(big));
  EXPECT_EQ(getMapList(), (std::vector<std::int64_t>{5}));
}

// A delete answers for storage alone; the level knowing the number is not enough.
TEST_F(StoredMapsTest, RecordOnlyInMemoryIsNotDeleted) {
  server_.level().getMapDataManager().createMapSavedData(11);
  EXPECT_FALSE(delMap(11));
}

TEST_F(StoredMapsTest, CreatedMapIsListedUntilDeleted) {
  std::string path = (server_.folder() / "pic.bin").string();
  vellum::testing::writeFile(path, vellum::testing::patternedPixelFile(1));
  std::int64_t mapId = vellum::createMapFromFile(path, true);
  EXPECT_EQ(getMapList(), (std::vector<std::int64_t>{mapId}));
  EXPECT_TRUE(delMap(mapId));
  EXPECT_TRUE(getMapList().empty());
}

// The key outlives the stop, so the empty list means no level, not lost data.
TEST_F(StoredMapsTest, WithoutALevelNothingIsListedOrDeleted) {
  storeKey("3");
  server_.stopLevel();
  EXPECT_FALSE(delMap(3));
  EXPECT_TRUE(getMapList().empty());
  server_.restartLevel();
  EXPECT_EQ(getMapList(), (std::vector<std::int64_t>{3}));
}

}  // namespace
