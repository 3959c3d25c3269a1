/*
 * Checks the numbers a Level hands out across restarts and the bounded store of map records in
 * MapDataManager. Opening a Level on the same folder again stands for another start of the game,
 * so the fixture keeps one folder for the whole test while Levels come and go.
 */
#include "mc/level.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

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

// The high and low 32-bit halves of a map number.
std::uint32_t highHalf(std::int64_t mapId) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(mapId) >> 32);
}
std::uint32_t lowHalf(std::int64_t mapId) { return static_cast<std::uint32_t>(mapId); }

TEST_F(LevelTest, EachStartCountsDownInTheHighHalfAndUpInTheLowHalf) {
  std::set<std::int64_t> seen;
  for (std::uint32_t run = 0; run < 3; ++run) {
    // Destroyed at the end of each pass, so the next pass opens the folder as a new start.
    auto level = openLevel();
    for (std::uint32_t i = 1; i <= 50; ++i) {
      std::int64_t id = level->getNewUniqueID();
      EXPECT_LT(id, std::int64_t{INT32_MIN}) << "outside the 32-bit range, negative";
      // The first start has 0xFFFFFFFF in the high half, the second 0xFFFFFFFE, the third
      // 0xFFFFFFFD.
      EXPECT_EQ(highHalf(id), 0xFFFFFFFFu - run);
      EXPECT_EQ(lowHalf(id), i);
      EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
    }
  }
  // High half 0xFFFFFFFF with low half 1 is -2^32 + 1 = -4294967295; one start later it is -2 *
  // 2^32 + 1 = -8589934591.
  EXPECT_TRUE(seen.count(-4294967295) == 1 && seen.count(-8589934591) == 1)
      << "the first numbers of the first two starts, as the game makes them";
}

TEST_F(LevelTest, StartThatHandsOutNoNumberLeavesTheCount) {
  openLevel();
  openLevel();
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "level.dat"));
  EXPECT_EQ(openLevel()->getNewUniqueID(), Level::kFirstUniqueId);
}

TEST_F(LevelTest, StartMakesWayForTheNextBeforeItsLowHalfRunsOut) {
  ConnectedClients clients;
  // With a limit of 4 the low half takes 1, 2 and 3 and then moves on, so seven numbers use three
  // high halves: three, three and one.
  Level level(LevelStorage::open(folder_.path()), clients, /*lowHalfLimit=*/4);
  std::vector<std::int64_t> ids;
  ids.reserve(7);
  for (int i = 0; i < 7; ++i) ids.push_back(level.getNewUniqueID());
  std::vector<std::int64_t> expected;
  for (std::uint64_t high : {0xFFFFFFFFull, 0xFFFFFFFEull, 0xFFFFFFFDull}) {
    for (std::uint64_t low = 1; low < 4 && expected.size() < 7; ++low) {
      expected.push_back(static_cast<std::int64_t>((high << 32) | low));
    }
  }
  EXPECT_EQ(ids, expected);
}

TEST(MapDataManagerTest, HandsBackTheRecordItHoldsOrAFreshOne) {
  MapDataManager manager(2);
  MapItemSavedData& first = manager.createMapSavedData(5);
  // Marks record 5, so that a record for -5 that shared its state would show up as locked.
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
