#include "write_pacing.h"

#include <gtest/gtest.h>
#include <leveldb/db.h>

#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>

#include "temporary_folder.h"

namespace {

using std::chrono::microseconds;
using vellum::testing::TemporaryFolder;

// Both the unit of withBuffers and the buffer size handed to writePause; if the two differed, a
// row's 1.51 buffers would not be 1.51 to the function.
constexpr std::size_t kBuffer = std::size_t{4} << 20;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr microseconds kGameTick{50'000};

CompactionBacklog withLevel(std::size_t level, std::uint64_t bytes) {
  CompactionBacklog backlog;
  backlog.levelBytes[level] = bytes;
  return backlog;
}

CompactionBacklog withLevel0(int tables) {
  CompactionBacklog backlog;
  backlog.level0Tables = tables;
  return backlog;
}

// Drops the fraction of a byte: 1.4 buffers give 5,872,025 bytes. In the cases below, a count
// above 1.0 stands for one full buffer being flushed plus the filled part of the next.
CompactionBacklog withBuffers(double buffers) {
  CompactionBacklog backlog;
  backlog.bufferBytes = static_cast<std::size_t>(buffers * static_cast<double>(kBuffer));
  return backlog;
}

// LevelDB's own thresholds, which the pacing works against: level 0 is compacted from 4 tables on
// and every write stops at 12; level 1 holds 10 MiB and each deeper level ten times more.
constexpr int kLevel0CompactionTrigger = 4;
constexpr int kLevel0StopTrigger = 12;
std::uint64_t levelLimit(std::size_t level) {
  std::uint64_t bytes = 10 * kMiB;
  for (std::size_t deeper = 1; deeper < level; ++deeper) bytes *= 10;
  return bytes;
}

microseconds pauseFor(const CompactionBacklog& backlog) { return writePause(backlog); }

constexpr std::size_t kMapWrite = std::size_t{65} << 10;  // one map's record, about

// The properties the pacing keeps whatever its curve: no pause while LevelDB keeps up, a pause
// once it falls well behind, longer the further behind, and never a game tick.
TEST(WritePacingTest, NoPauseWhileLevelDbKeepsUp) {
  const std::pair<const char*, CompactionBacklog> keepingUp[] = {
      {"an idle world", CompactionBacklog{}},
      {"one buffer full, nothing being flushed", withBuffers(1.0)},
      {"a flush going on and the next buffer full", withBuffers(2.0)},
      {"level 0 at LevelDB's compaction trigger", withLevel0(kLevel0CompactionTrigger)},
      {"level 1 within its size", withLevel(1, levelLimit(1))},
      {"level 2 within its size", withLevel(2, levelLimit(2) - kMiB)},
      {"level 6 within its size", withLevel(6, levelLimit(6) / 2)},
  };
  for (const auto& [what, backlog] : keepingUp) EXPECT_EQ(pauseFor(backlog).count(), 0) << what;
}

TEST(WritePacingTest, PausesOnceLevelDbFallsWellBehind) {
  const std::pair<const char*, CompactionBacklog> behind[] = {
      {"level 0 one table from LevelDB's stop", withLevel0(kLevel0StopTrigger - 1)},
      {"level 2 at four times its size", withLevel(2, 4 * levelLimit(2))},
      {"level 4 at four times its size", withLevel(4, 4 * levelLimit(4))},
  };
  for (const auto& [what, backlog] : behind) EXPECT_GT(pauseFor(backlog).count(), 0) << what;
}

// Along each kind of backlog, and all of them growing together, from none to far past LevelDB's
// stop: the pause never shrinks as the backlog grows and stays under a game tick.
TEST(WritePacingTest, PauseGrowsWithTheBacklogAndStaysUnderAGameTick) {
  constexpr int kSteps = 200;
  const std::pair<const char*, CompactionBacklog (*)(int)> axes[] = {
      {"level 0", [](int step) { return withLevel0(step / 4); }},
      {"level 1", [](int step) { return withLevel(1, levelLimit(1) * step / 10); }},
      {"level 3", [](int step) { return withLevel(3, levelLimit(3) * step / 10); }},
      {"all at once",
       [](int step) {
         CompactionBacklog backlog = withBuffers(4.0 * step / kSteps);
         backlog.level0Tables = step / 4;
         for (std::size_t level = 1; level < backlog.levelBytes.size(); ++level) {
           backlog.levelBytes[level] = levelLimit(level) * step / 20;
         }
         return backlog;
       }},
  };
  for (const auto& [what, backlogAt] : axes) {
    microseconds before{0};
    for (int step = 0; step <= kSteps; ++step) {
      const microseconds pause = pauseFor(backlogAt(step));
      EXPECT_GE(pause.count(), before.count()) << what << ", step " << step;
      EXPECT_LT(pause.count(), kGameTick.count()) << what << ", step " << step;
      before = pause;
    }
  }
  CompactionBacklog worst = withBuffers(1000.0);
  worst.level0Tables = 1 << 20;
  worst.levelBytes.fill(UINT64_MAX / 2);
  EXPECT_LT(pauseFor(worst).count(), kGameTick.count()) << "the worst backlog there can be";
}

// A write waits for a flush only where LevelDB would otherwise stop it for all that is left of
// the flush: when the buffer filling meanwhile has room for no more than a few writes.
TEST(WritePacingTest, WaitsForAFlushOnlyJustBeforeTheNextBufferIsFull) {
  const std::size_t fullBuffers = 2 * kBuffer;
  const std::tuple<const char*, std::size_t, bool> cases[] = {
      {"nothing written", 0, false},
      {"one buffer filling, past its end by one write", kBuffer + kMapWrite, false},
      {"a flush going on, the next buffer half full", kBuffer + kBuffer / 2, false},
      {"a flush going on, room for ten more writes", fullBuffers - 10 * kMapWrite, false},
      {"a flush going on, room for two more writes", fullBuffers - 2 * kMapWrite, true},
      {"a flush going on, the next buffer full", fullBuffers, true},
      {"a flush going on, the next buffer past full", fullBuffers + kMapWrite, true},
  };
  for (const auto& [what, bufferBytes, waits] : cases) {
    CompactionBacklog backlog;
    backlog.bufferBytes = bufferBytes;
    const microseconds wait = flushWait(backlog, kBuffer, kMapWrite);
    EXPECT_EQ(wait.count() > 0, waits) << what;
    EXPECT_LT(wait.count(), kGameTick.count()) << what;
  }
  // A write as large as a buffer: the filling buffer alone may hold twice that, and nothing is
  // being flushed.
  CompactionBacklog oneLargeWrite;
  oneLargeWrite.bufferBytes = 2 * kBuffer;
  EXPECT_EQ(flushWait(oneLargeWrite, kBuffer, kBuffer).count(), 0);
}

// One add to a world just opened finds nothing to wait for.
TEST(WritePacingTest, OneWriteToAFreshWorldNeverPauses) {
  TemporaryFolder folder;
  leveldb::Options options;
  options.create_if_missing = true;
  options.write_buffer_size = kBuffer;
  leveldb::DB* opened = nullptr;
  ASSERT_TRUE(leveldb::DB::Open(options, (folder.path() / "db").string(), &opened).ok());
  std::unique_ptr<leveldb::DB> db(opened);
  ASSERT_TRUE(db->Put({}, "map_-4294967295", std::string(std::size_t{65} << 10, 'm')).ok());
  const CompactionBacklog backlog = readCompactionBacklog(*db);
  EXPECT_EQ(pauseFor(backlog).count(), 0);
  EXPECT_EQ(flushWait(backlog, kBuffer, kMapWrite).count(), 0);
}

TEST(WritePacingTest, ReadsLevelSizesFromLevelDbItself) {
  TemporaryFolder folder;
  leveldb::Options options;
  options.create_if_missing = true;
  // A 1 MiB buffer against 200 values of 64 KiB, 12.5 MiB in all, makes LevelDB write table files
  // during the loop.
  options.write_buffer_size = std::size_t{1} << 20;
  leveldb::DB* opened = nullptr;
  ASSERT_TRUE(leveldb::DB::Open(options, (folder.path() / "db").string(), &opened).ok());
  // Declared after folder, so the database closes before the folder's destructor runs.
  std::unique_ptr<leveldb::DB> db(opened);
  const std::string value(std::size_t{64} * 1024, 'v');
  for (int i = 0; i < 200; ++i) {
    // Values that do not compress, so that the tables are about as large as what was written.
    std::string unique = value;
    for (std::size_t at = 0; at < unique.size(); at += 8) {
      unique[at] = static_cast<char>((i * 131 + static_cast<int>(at) * 7) & 0xff);
    }
    ASSERT_TRUE(db->Put({}, "key" + std::to_string(i), unique).ok());
  }
  // Null bounds cover the whole key range. Data still in memory or in level 0 moves further down,
  // which the level 0 check at the end relies on.
  db->CompactRange(nullptr, nullptr);

  const CompactionBacklog backlog = readCompactionBacklog(*db);
  std::uint64_t tableBytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "db")) {
    if (entry.path().extension() == ".ldb") tableBytes += entry.file_size();
  }
  const std::uint64_t levelBytes =
      std::accumulate(backlog.levelBytes.begin(), backlog.levelBytes.end(), std::uint64_t{0});
  // The statistics give whole megabytes, one figure a level, and this world fills one or two.
  EXPECT_NEAR(static_cast<double>(levelBytes), static_cast<double>(tableBytes),
              2.0 * static_cast<double>(kMiB));
  // Rules out a reading of all zeros, which the tolerance above would let through if the tables
  // came to less than 2 MiB.
  EXPECT_GT(levelBytes, 0U);
  EXPECT_EQ(backlog.levelBytes[0], 0U) << "everything was compacted out of level 0";
}

TEST(WritePacingTest, StatisticsTextWithoutLevelsGivesZero) {
  // The last two texts look like statistics rows, but LevelDB's levels run from 0 to 6, so 9 names
  // none, and a size of -5 would turn into a huge count if it were converted to unsigned.
  for (const char* text : {"", "garbage\n", "  9   3   300\n", "  2  -1  -5\n"}) {
    const auto bytes = levelBytesFromStats(text);
    EXPECT_EQ(std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0}), 0U) << text;
  }
}

}  // namespace
