// Eight plugins' worth of callers making maps through the remote-call facility at once, with the
// real plugin loaded by the loader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "face_checks.h"
#include "ll/mod_loader.h"
#include "mc/game_server.h"
#include "remotecall/remote_call.h"
#include "temporary_folder.h"
#include "vellum/remote_api.h"

namespace {

using vellum::testing::expectedFace;
using vellum::testing::faceDifference;
using vellum::testing::patternedPixelFile;
using vellum::testing::storedFace;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

constexpr int kThreads = 8;
// 1,000 unless VELLUM_MAPS_PER_THREAD says otherwise (the ThreadSanitizer run makes fewer).
const int kMapsPerThread = [] {
  const char* text = std::getenv("VELLUM_MAPS_PER_THREAD");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 1000;
}();
constexpr int kPicturesPerThread = 4;

// The plugin loaded by the loader from the build's mods folder, on a running level with one
// client. The level's write buffer is kept small, so that LevelDB writes table files meanwhile.
class ConcurrentCallersTest : public ::testing::Test {
 protected:
  ConcurrentCallersTest() {
    server_.clients().connect();
    StorageOptions options;
    options.writeBufferBytes = 4 << 20;
    server_.startLevel(folder_.path() / "world", options);
    std::vector<ll::mod::ModLoadReport> reports = loader_.loadAll(VELLUM_MODS_DIR);
    for (const auto& report : reports) EXPECT_TRUE(report.enabled) << report.error;
  }
  ~ConcurrentCallersTest() override {
    loader_.disableAll();
    server_.stopLevel();
  }

  // Thread t's picture k, and the variant its bytes are made from.
  static unsigned patternOf(int thread, int picture) {
    return 1000 + static_cast<unsigned>(thread * kPicturesPerThread + picture);
  }
  std::string picture(int thread, int picture) const {
    return (folder_.path() / ("pic" + std::to_string(patternOf(thread, picture)) + ".bin"))
        .string();
  }
  LevelStorage& storage() { return server_.level()->getLevelStorage(); }

  TemporaryFolder folder_;
  GameServer server_;
  ll::mod::ModLoader loader_;
};

TEST_F(ConcurrentCallersTest, EightThousandMapsGetDistinctNumbersAndTheirOwnFaces) {
  for (int thread = 0; thread < kThreads; ++thread) {
    for (int k = 0; k < kPicturesPerThread; ++k) {
      writeFile(picture(thread, k), patternedPixelFile(patternOf(thread, k)));
    }
  }

  // made[thread][i]: the number the thread's i-th call answered; it used picture i % 4, and the
  // odd threads make their maps opaque.
  std::vector<std::vector<std::int64_t>> made(kThreads);
  std::vector<std::string> failures(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      auto add = vellum::remote::importFunction(thread % 2 == 0 ? vellum::remote::kAddMap
                                                                : vellum::remote::kAddMapNoAlpha);
      auto list = vellum::remote::importFunction(vellum::remote::kGetMapList);
      start.arrive_and_wait();
      try {
        for (int i = 0; i < kMapsPerThread; ++i) {
          made[thread].push_back(add(picture(thread, i % kPicturesPerThread)));
          if (i % 250 == 249) list();
        }
      } catch (const std::exception& error) {
        failures[thread] = error.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) ASSERT_EQ(failure, "");

  // faces[thread][k]: the face of the thread's picture k, as its maps must show it.
  std::vector<std::vector<std::string>> faces(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    for (int k = 0; k < kPicturesPerThread; ++k) {
      faces[thread].push_back(
          expectedFace(patternedPixelFile(patternOf(thread, k)), thread % 2 == 0));
    }
  }
  std::map<std::int64_t, const std::string*> expected;
  for (int thread = 0; thread < kThreads; ++thread) {
    ASSERT_EQ(made[thread].size(), static_cast<std::size_t>(kMapsPerThread));
    for (int i = 0; i < kMapsPerThread; ++i) {
      std::int64_t mapId = made[thread][i];
      ASSERT_LT(mapId, std::int64_t{INT32_MIN});
      ASSERT_TRUE(expected.emplace(mapId, &faces[thread][i % kPicturesPerThread]).second)
          << "number " << mapId << " answered twice";
    }
  }
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kThreads * kMapsPerThread));

  std::vector<std::int64_t> listed = vellum::remote::getMapList();
  EXPECT_EQ(listed.size(), expected.size());
  EXPECT_EQ(std::set<std::int64_t>(listed.begin(), listed.end()).size(), listed.size());
  for (const auto& [mapId, face] : expected) {
    ASSERT_EQ(faceDifference(storedFace(storage(), mapId), *face), "") << "map " << mapId;
  }
}

}  // namespace
