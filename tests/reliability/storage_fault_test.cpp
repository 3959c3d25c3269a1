// Map functions on a world whose file operations fail from a chosen point on: what they answer
// must hold once the world is opened again without faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "face_checks.h"
#include "faulty_env.h"
#include "maps/map_workers.h"
#include "maps/stored_maps.h"
#include "mc/game_server.h"
#include "mc/level_storage.h"
#include "running_server.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::expectedFace;
using vellum::testing::faceDifference;
using vellum::testing::FaultyEnv;
using vellum::testing::FileOperation;
using vellum::testing::patternedPixelFile;
using vellum::testing::RunningServer;
using vellum::testing::storedFace;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

namespace fs = std::filesystem;

// How the world is opened at a fault point.
struct WorldSetup {
  bool syncWrites = false;
  // Small buffers make LevelDB start a new log and write a table file for about every map, and
  // compact and read tables back; with the default ones every write lands in one log.
  bool smallBuffers = true;
};

StorageOptions storageOptions(const WorldSetup& setup, leveldb::Env* env) {
  StorageOptions options;
  options.syncWrites = setup.syncWrites;
  options.env = env;
  if (setup.smallBuffers) {
    options.writeBufferBytes = 64 << 10;
    options.maxFileBytes = 1 << 20;
  }
  return options;
}

// What the map functions claimed while faults were on; each claim must hold afterwards.
struct Claims {
  std::map<std::int64_t, std::string> stored;  // number answered -> face it must render
  std::set<std::int64_t> deleted;              // delMap answered true
  std::set<std::int64_t> deleteAttempted;      // delMap called, whatever it answered
  int raised = 0;                              // calls that raised StorageError
  int savesRaised = 0;                         // of which addMap or setMap calls
};

// One kind of fault and the storage options it runs with.
struct FaultCase {
  const char* name;
  FileOperation kind;
  WorldSetup setup;
  // How many operations fail from the fault point on; later ones go through again.
  std::uint64_t failing = UINT64_MAX;
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class StorageFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  static constexpr int kEarlierMaps = 3;

  // Makes the world every fault point starts from: a few maps, stored without faults.
  static void SetUpTestSuite() {
    baseline_ = new TemporaryFolder();
    for (unsigned variant = 0; variant < 4; ++variant) {
      writeFile(picture(variant), patternedPixelFile(100 + variant));
    }
    RunningServer world(baselineWorld(), storageOptions(WorldSetup{}, nullptr));
    earlier_ = new std::map<std::int64_t, std::string>();
    for (unsigned variant = 0; variant < kEarlierMaps; ++variant) {
      std::int64_t mapId = vellum::createMapFromFile(picture(variant).string(), true);
      ASSERT_NE(mapId, -1) << "a map file that opens gave -1";
      (*earlier_)[mapId] = expectedFace(patternedPixelFile(100 + variant), true);
    }
  }

  static void TearDownTestSuite() {
    delete earlier_;
    delete baseline_;
  }

  static fs::path picture(unsigned variant) {
    return baseline_->path() / ("pic" + std::to_string(variant) + ".bin");
  }
  static fs::path baselineWorld() { return baseline_->path() / "world"; }

  // Calls call, counting a StorageError it raises; other exceptions fail the test.
  static void guarded(Claims& claims, bool isSave, const std::function<void()>& call) {
    try {
      call();
    } catch (const StorageError&) {
      ++claims.raised;
      if (isSave) ++claims.savesRaised;
    }
  }

  // Runs the map functions on the running level and records what they answered.
  static Claims exercise() {
    Claims claims;
    const std::int64_t firstEarlier = earlier_->begin()->first;
    auto add = [&claims](unsigned variant, bool keepAlpha) {
      guarded(claims, true, [&] {
        std::int64_t mapId = vellum::createMapFromFile(picture(variant).string(), keepAlpha);
        ASSERT_NE(mapId, -1) << "a map file that opens gave -1";
        ASSERT_EQ(claims.stored.count(mapId), 0u) << "number " << mapId << " answered twice";
        claims.stored[mapId] = expectedFace(patternedPixelFile(100 + variant), keepAlpha);
      });
    };
    auto del = [&claims](std::int64_t mapId) {
      claims.deleteAttempted.insert(mapId);
      guarded(claims, false, [&] {
        bool deleted = vellum::delMap(mapId);
        ASSERT_TRUE(deleted) << "map " << mapId << " is stored, yet delMap answered false";
        claims.deleted.insert(mapId);
        claims.stored.erase(mapId);
      });
    };
    auto list = [&claims] {
      guarded(claims, false, [&] {
        std::vector<std::int64_t> listed = vellum::getMapList();
        for (const auto& [mapId, face] : *earlier_) {
          if (claims.deleteAttempted.count(mapId) == 0) {
            EXPECT_NE(std::find(listed.begin(), listed.end(), mapId), listed.end()) << mapId;
          }
        }
        for (const auto& [mapId, face] : claims.stored) {
          EXPECT_NE(std::find(listed.begin(), listed.end(), mapId), listed.end()) << mapId;
        }
      });
    };

    add(3, true);
    add(0, false);
    guarded(claims, true, [&] {
      std::int64_t answer = vellum::replaceMapFromFile(picture(1).string(), 77, true);
      ASSERT_EQ(answer, 77);
      claims.stored[77] = expectedFace(patternedPixelFile(101), true);
    });
    del(firstEarlier);
    list();
    if (!claims.stored.empty()) del(claims.stored.rbegin()->first);
    add(2, true);
    list();
    return claims;
  }

  // Opens world without faults and checks every claim, the earlier maps and a fresh number.
  static void verify(const fs::path& world, const Claims& claims) {
    std::optional<RunningServer> reopened;
    try {
      reopened.emplace(world, storageOptions(WorldSetup{}, nullptr));
    } catch (const StorageError& error) {
      FAIL() << "the world does not open again: " << error.what();
    }
    std::vector<std::int64_t> listed = vellum::getMapList();
    std::set<std::int64_t> distinct(listed.begin(), listed.end());
    EXPECT_EQ(distinct.size(), listed.size()) << "a number is listed twice";

    for (const auto& [mapId, face] : claims.stored) {
      // A delete that raised may or may not have happened; a map still there must be whole.
      if (claims.deleteAttempted.count(mapId) != 0 && distinct.count(mapId) == 0) continue;
      EXPECT_EQ(distinct.count(mapId), 1u) << "answered " << mapId << " but it is not listed";
      EXPECT_EQ(faceDifference(storedFace(reopened->storage(), mapId), face), "")
          << "map " << mapId;
    }
    for (std::int64_t mapId : claims.deleted) {
      EXPECT_EQ(distinct.count(mapId), 0u) << "delMap(" << mapId << ") answered true";
    }
    for (const auto& [mapId, face] : *earlier_) {
      if (claims.deleteAttempted.count(mapId) != 0) continue;
      EXPECT_EQ(faceDifference(storedFace(reopened->storage(), mapId), face), "")
          << "earlier map " << mapId;
    }

    std::int64_t fresh = vellum::createMapFromFile(picture(0).string(), true);
    for (const auto& [mapId, face] : claims.stored) EXPECT_NE(fresh, mapId);
    for (const auto& [mapId, face] : *earlier_) EXPECT_NE(fresh, mapId);
  }

  // Copies the baseline world into folder and returns the copy.
  static fs::path copyOfBaseline(const TemporaryFolder& folder) {
    fs::path world = folder.path() / "world";
    fs::copy(baselineWorld(), world, fs::copy_options::recursive);
    return world;
  }

  // Opens a copy of the baseline through env with faults armed after `allowed` operations,
  // runs the map functions when it opened, heals, closes and verifies.
  struct PointResult {
    bool opened = false;
    Claims claims;
  };
  static PointResult runPoint(const FaultCase& fault, std::uint64_t allowed) {
    TemporaryFolder folder;
    fs::path world = copyOfBaseline(folder);
    FaultyEnv env;
    env.failAfter(fault.kind, allowed, fault.failing);
    PointResult result;
    try {
      RunningServer running(world, storageOptions(fault.setup, &env));
      result.opened = true;
      result.claims = exercise();
      env.heal();
    } catch (const StorageError&) {
      // Opening failed: nothing was claimed.
    }
    env.heal();
    verify(world, result.claims);
    return result;
  }

  static TemporaryFolder* baseline_;
  static std::map<std::int64_t, std::string>* earlier_;
};

TemporaryFolder* StorageFaultTest::baseline_ = nullptr;
std::map<std::int64_t, std::string>* StorageFaultTest::earlier_ = nullptr;

TEST_P(StorageFaultTest, EveryAnswerHoldsAndEarlierMapsSurviveAtEveryFaultPoint) {
  const FaultCase& fault = GetParam();

  // A run without faults tells how many operations of the kind there are to fail.
  std::uint64_t operations = 0;
  {
    TemporaryFolder folder;
    fs::path world = copyOfBaseline(folder);
    FaultyEnv env;
    env.failAfter(fault.kind, UINT64_MAX);
    {
      RunningServer running(world, storageOptions(fault.setup, &env));
      Claims claims = exercise();
      EXPECT_EQ(claims.raised, 0);
    }
    operations = env.count(fault.kind);
  }
  ASSERT_GT(operations, 0u);

  int opened = 0;
  int raised = 0;
  int savesRaised = 0;
  // Background compactions make the count vary a little from run to run: go some past it.
  const std::uint64_t points = operations + 4;
  for (std::uint64_t allowed = 0; allowed < points; ++allowed) {
    SCOPED_TRACE("fault after " + std::to_string(allowed) + " operations");
    PointResult result = runPoint(fault, allowed);
    opened += result.opened ? 1 : 0;
    raised += result.claims.raised;
    savesRaised += result.claims.savesRaised;
    if (HasFatalFailure()) return;
  }
  RecordProperty("fault_points", static_cast<int>(points));
  std::cout << fault.name << ": " << points << " fault points, " << opened << " opened, " << raised
            << " calls raised (" << savesRaised << " saves)\n";
  EXPECT_GT(opened, 0) << "no fault point reached the map functions";
  EXPECT_GT(raised, 0) << "no fault reached a map function";
  if (fault.kind == FileOperation::kWrite || fault.setup.syncWrites) {
    EXPECT_GT(savesRaised, 0) << "no save ever failed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StorageFaultTest,
    ::testing::Values(FaultCase{"Writes", FileOperation::kWrite, {}},
                      FaultCase{"WritesSynced", FileOperation::kWrite, {.syncWrites = true}},
                      FaultCase{"WritesOneLog", FileOperation::kWrite, {.smallBuffers = false}},
                      FaultCase{
                          "OneWriteOneLog", FileOperation::kWrite, {.smallBuffers = false}, 1},
                      FaultCase{"OneWrite", FileOperation::kWrite, {}, 1},
                      FaultCase{"Syncs", FileOperation::kSync, {}},
                      FaultCase{"SyncsSynced", FileOperation::kSync, {.syncWrites = true}},
                      FaultCase{"Reads", FileOperation::kRead, {}},
                      FaultCase{"ReadsOneLog", FileOperation::kRead, {.smallBuffers = false}}),
    [](const auto& info) { return std::string(info.param.name); });

// With syncWrites every write, a delete as much as a put, reaches the disk before it returns;
// without it none waits for the disk.
TEST(SyncedWritesTest, EveryPutAndDeleteIsSyncedOnlyWhenAsked) {
  const std::vector<std::pair<const char*, std::function<void(LevelStorage&)>>> writes = {
      {"put", [](LevelStorage& storage) { storage.put("k", "v", kMapCategory); }},
      {"delete", [](LevelStorage& storage) { storage.deleteData("k", kMapCategory); }},
  };
  for (bool synced : {false, true}) {
    for (const auto& [name, write] : writes) {
      SCOPED_TRACE(std::string(name) + (synced ? ", synced" : ", not synced"));
      TemporaryFolder folder;
      FaultyEnv env;
      std::unique_ptr<LevelStorage> storage = LevelStorage::open(
          folder.path(), storageOptions({.syncWrites = synced, .smallBuffers = false}, &env));
      storage->put("k", "v", kMapCategory);
      env.failAfter(FileOperation::kSync, UINT64_MAX);  // counts from zero, fails nothing
      write(*storage);
      EXPECT_EQ(env.count(FileOperation::kSync), synced ? 1u : 0u);
    }
  }
}

// A world whose reads fail while it opens: opening raises, and the world opens afterwards with
// every map.
TEST_F(StorageFaultTest, OpeningRaisesWhenReadsFailAndLeavesTheWorldWhole) {
  TemporaryFolder folder;
  fs::path world = copyOfBaseline(folder);
  FaultyEnv env;
  env.failAfter(FileOperation::kRead, 0);
  EXPECT_THROW(RunningServer(world, storageOptions(WorldSetup{}, &env)), StorageError);
  EXPECT_GT(env.failures(), 0u);
  verify(world, Claims{});
}

}  // namespace
