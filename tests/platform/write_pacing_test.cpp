/*
 * Checks how long a writer is told to pause for a given LevelDB backlog, and that the backlog is
 * read correctly from a live database. The first two tests build backlogs by hand and pass them to
 * writePause: one compares chosen backlogs with expected times, the other raises three pressures
 * together and checks the trend. The last two go from LevelDB towards a backlog: one compares
 * level sizes with the table files on disk, the other parses statistics text that holds no usable
 * level.
 */
#include "write_pacing.h"

#include <gtest/gtest.h>
#include <leveldb/db.h>

#include <filesystem>
#include <memory>
#include <numeric>
#include <string>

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

// Both bounds are inclusive, so equal ones demand an exact pause; the row at 1.51 buffers allows a
// span instead.
struct PauseCase {
  const char* what;
  CompactionBacklog backlog;
  microseconds atLeast;
  microseconds atMost;
};

TEST(WritePacingTest, PausesOnlyWhileLevelDbFallsBehind) {
  const PauseCase cases[] = {
      {"an idle world", CompactionBacklog{}, microseconds{0}, microseconds{0}},
      {"one buffer filling, nothing being flushed", withBuffers(1.0), microseconds{0},
       microseconds{0}},
      {"a flush going on, the next buffer under half full", withBuffers(1.4), microseconds{0},
       microseconds{0}},
      {"a flush going on, the next buffer just past half", withBuffers(1.51), microseconds{500},
       microseconds{700}},
      {"a flush going on, the next buffer full", withBuffers(2.0), microseconds{32'000},
       microseconds{32'000}},
      {"level 0 at LevelDB's compaction trigger", withLevel0(4), microseconds{0}, microseconds{0}},
      {"level 0 at six tables", withLevel0(6), microseconds{250}, microseconds{250}},
      {"level 0 one table from LevelDB's stop", withLevel0(11), microseconds{8'000},
       microseconds{8'000}},
      {"level 2 within its 100 MiB", withLevel(2, 90 * kMiB), microseconds{0}, microseconds{0}},
      {"level 3 at twice its 1000 MiB", withLevel(3, 2000 * kMiB), microseconds{1'000},
       microseconds{1'000}},
      {"level 2 at four times its size, level 0 left to grow", withLevel(2, 424 * kMiB),
       microseconds{32'000}, microseconds{32'000}},
  };
  for (const PauseCase& c : cases) {
    const microseconds pause = writePause(c.backlog, kBuffer);
    EXPECT_GE(pause.count(), c.atLeast.count()) << c.what;
    EXPECT_LE(pause.count(), c.atMost.count()) << c.what;
  }
}

TEST(WritePacingTest, PauseGrowsWithTheBacklogAndStaysUnderAGameTick) {
  microseconds before{0};
  for (int step = 0; step <= 40; ++step) {
    // The last step, 40, reaches two full buffers, 13 level 0 tables (40 / 3 in whole numbers) and
    // 600 MiB in level 2, so the upper bound is also tried with all three pressures high at once.
    CompactionBacklog backlog = withBuffers(1.0 + step / 40.0);
    backlog.level0Tables = step / 3;
    backlog.levelBytes[2] = static_cast<std::uint64_t>(step) * 15 * kMiB;
    const microseconds pause = writePause(backlog, kBuffer);
    EXPECT_GE(pause.count(), before.count()) << "step " << step;
    EXPECT_LT(pause.count(), kGameTick.count()) << "step " << step;
    before = pause;
  }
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
