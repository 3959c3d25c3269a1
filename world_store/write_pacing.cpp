#include "write_pacing.h"

#include <leveldb/db.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The longest any one write waits: well under a game tick (50 ms), with room for the write itself.
constexpr double kLongestPauseUs = 32000;

// The write buffers' memory and the tables in level 0, into backlog.
void readBuffersAndLevel0(leveldb::DB& db, CompactionBacklog& backlog) {
  std::string property;
  if (db.GetProperty("leveldb.approximate-memory-usage", &property)) {
    backlog.bufferBytes = std::strtoull(property.c_str(), nullptr, 10);
  }
  if (db.GetProperty("leveldb.num-files-at-level0", &property)) {
    backlog.level0Tables = std::atoi(property.c_str());
  }
}

}  // namespace

CompactionBacklog readCompactionBacklog(leveldb::DB& db) {
  CompactionBacklog backlog;
  readBuffersAndLevel0(db, backlog);
  std::string property;
  if (db.GetProperty("leveldb.stats", &property)) {
    backlog.levelBytes = levelBytesFromStats(property);
  }
  return backlog;
}

void WritePacer::waitBefore(leveldb::DB& db, std::size_t bytes) {
  using Clock = std::chrono::steady_clock;
  const int level0Before = last_.level0Tables;
  readBuffersAndLevel0(db, last_);
  bytesSinceLevelsRead_ += bytes;
  if (!levelsRead_ || last_.level0Tables != level0Before ||
      bytesSinceLevelsRead_ >= writeBufferBytes_ / 4) {
    std::string property;
    if (db.GetProperty("leveldb.stats", &property))
      last_.levelBytes = levelBytesFromStats(property);
    levelsRead_ = true;
    bytesSinceLevelsRead_ = 0;
  }
  const Clock::time_point start = Clock::now();
  const std::chrono::microseconds pause = writePause(last_);
  if (pause.count() > 0) std::this_thread::sleep_for(pause);
  // Then, within the longest wait counted from the start, until the flush going on ends.
  const std::chrono::microseconds forFlush = flushWait(last_, writeBufferBytes_, bytes);
  constexpr std::chrono::microseconds kLookEvery{1000};
  const Clock::time_point until = start + forFlush;
  for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
    readBuffersAndLevel0(db, last_);
    if (flushWait(last_, writeBufferBytes_, bytes).count() == 0) return;
    std::this_thread::sleep_for(
        std::min(kLookEvery, std::chrono::duration_cast<std::chrono::microseconds>(until - now)));
  }
}

std::array<std::uint64_t, 7> levelBytesFromStats(std::string_view stats) {
  // After three heading lines, one line a level that holds files or has been compacted:
  // "  3      240      2012        9      2150      2080" (level, files, size in MB, ...).
  std::array<std::uint64_t, 7> bytes{};
  std::size_t lineStart = 0;
  while (lineStart < stats.size()) {
    std::size_t lineEnd = stats.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = stats.size();
    const std::string line(stats.substr(lineStart, lineEnd - lineStart));
    int level = -1;
    int files = 0;
    double megabytes = 0;
    if (std::sscanf(line.c_str(), "%d %d %lf", &level, &files, &megabytes) == 3 && level >= 0 &&
        level < static_cast<int>(bytes.size()) && megabytes >= 0) {
      bytes[static_cast<std::size_t>(level)] = static_cast<std::uint64_t>(megabytes * 1048576.0);
    }
    lineStart = lineEnd + 1;
  }
  return bytes;
}

double compactionPressure(const CompactionBacklog& backlog) {
  constexpr double kLevel0FullTables = 4;  // LevelDB's kL0_CompactionTrigger
  double fullest = 0;
  double levelLimit = 10.0 * 1048576.0;  // level 1; each deeper level holds ten times more
  for (std::size_t level = 1; level < backlog.levelBytes.size(); ++level, levelLimit *= 10) {
    fullest = std::max(fullest, static_cast<double>(backlog.levelBytes[level]) / levelLimit);
  }
  return std::max(static_cast<double>(backlog.level0Tables), kLevel0FullTables * fullest);
}

std::chrono::microseconds writePause(const CompactionBacklog& backlog) {
  constexpr double kPaceFrom = 6;
  constexpr double kFirstPauseUs = 250;
  const double tablesOver = compactionPressure(backlog) - kPaceFrom;
  if (tablesOver < 0) return std::chrono::microseconds{0};
  return std::chrono::microseconds(static_cast<std::int64_t>(
      std::min(kLongestPauseUs, kFirstPauseUs * std::exp2(std::min(tablesOver, 20.0)))));
}

std::chrono::microseconds flushWait(const CompactionBacklog& backlog, std::size_t writeBufferBytes,
                                    std::size_t bytes) {
  // The filling buffer and the one being flushed together: with room for fewer than six more
  // writes in the filling one, their memory is within six writes of two whole buffers, which
  // the filling buffer alone never reaches (LevelDB starts a new one once it passes one buffer).
  constexpr std::size_t kWritesBeforeStop = 6;
  const std::size_t room = kWritesBeforeStop * std::max<std::size_t>(bytes, 1);
  if (writeBufferBytes == 0 || backlog.bufferBytes + room <= 2 * writeBufferBytes ||
      backlog.bufferBytes <= writeBufferBytes + bytes) {
    return std::chrono::microseconds{0};
  }
  return std::chrono::microseconds(static_cast<std::int64_t>(kLongestPauseUs));
}
