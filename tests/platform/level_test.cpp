#include "mc/level.h"

#include <gtest/gtest.h>

#include <set>

#include "mc/connected_clients.h"
#include "mc/map_data_manager.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::TemporaryFolder;

class LevelTest : public ::testing::Test {
 protected:
  std::unique_ptr<Level> openLevel() {
    return std::make_unique<Level>(LevelStorage::open(folder_.path()), clients_);
  }

  TemporaryFolder folder_;
  ConnectedClients clients_;
};

TEST_F(LevelTest, UniqueIdsStartAboveThe32BitRangeAndNeverRepeatAcrossReopens) {
  std::set<std::int64_t> seen;
  for (int run = 0; run < 3; ++run) {
    auto level = openLevel();
    for (int i = 0; i < 50; ++i) {
      std::int64_t id = level->getNewUniqueID();
      EXPECT_GT(id, std::int64_t{UINT32_MAX});
      EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
    }
  }
}

TEST_F(LevelTest, DamagedCounterIsReportedNotReset) {
  LevelStorage::open(folder_.path())->put("nextUniqueId", "12abc", kServerCategory);
  EXPECT_THROW(openLevel(), StorageError);
}

TEST(MapDataManagerTest, HandsBackTheRecordItHoldsOrAFreshOne) {
  MapDataManager manager(2);
  MapItemSavedData& first = manager.createMapSavedData(5);
  first.locked = true;
  EXPECT_EQ(&manager.createMapSavedData(5), &first);
  EXPECT_EQ(manager.createMapSavedData(-5).mapId(), -5);
  EXPECT_FALSE(manager.createMapSavedData(-5).locked);
}

TEST(MapDataManagerTest, KeepsOnlyTheMostRecentlyUsedRecords) {
  MapDataManager manager(2);
  manager.createMapSavedData(1);
  manager.createMapSavedData(2);
  manager.createMapSavedData(1);  // 1 is now the most recent
  manager.createMapSavedData(3);
  EXPECT_NE(manager.findMapSavedData(1), nullptr);
  EXPECT_EQ(manager.findMapSavedData(2), nullptr);
  EXPECT_NE(manager.findMapSavedData(3), nullptr);
}

}  // namespace
