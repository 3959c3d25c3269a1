// How long a writer pauses before a write, from how far LevelDB's flushes and compactions are
// behind: the curve on its own, apart from the storage that applies it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace leveldb {
class DB;
}  // namespace leveldb

// LevelDB's backlog at one moment, as its properties report it.
struct CompactionBacklog {
  // Memory of the write buffers, the one filling and the one being written out
  // ("leveldb.approximate-memory-usage").
  std::size_t bufferBytes = 0;
  // Tables in level 0 ("leveldb.num-files-at-level0").
  int level0Tables = 0;
  // Bytes in each level ("leveldb.stats", which gives whole megabytes).
  std::array<std::uint64_t, 7> levelBytes{};
};

// Reads db's backlog; what a property does not give stays 0.
CompactionBacklog readCompactionBacklog(leveldb::DB& db);

// The bytes of levels 0 to 6 in the text of "leveldb.stats"; a level it does not list is 0.
std::array<std::uint64_t, 7> levelBytesFromStats(std::string_view stats);

// How far compaction is behind, counted in level-0 tables: the tables in level 0, or, when a
// deeper level is fuller than level 0, what level 0 would have to hold for LevelDB to turn to
// it. LevelDB compacts the fullest level first (level 0 counts 4 tables as full, level 1 10 MiB,
// each deeper level ten times the one above) and stops every write once level 0 holds 12 tables;
// while a deeper level is fuller, level 0 is left to grow, so that level's excess is what a
// growing world has to wait for.
double compactionPressure(const CompactionBacklog& backlog);

// The pause before the next write, for compaction to catch up: zero while LevelDB keeps up. From a
// pressure of 6 tables, 0.25 ms, doubling with each table more up to 32 ms: a world growing faster
// than compaction follows settles where the pause matches compaction's pace, before LevelDB stops
// it. The longest pause stays well under a game tick (50 ms).
std::chrono::microseconds writePause(const CompactionBacklog& backlog);

// How long the next write of about bytes waits for the flush going on to end, at most: zero
// unless a flush is going on and the filling buffer (writeBufferBytes) has room for fewer than
// six more such writes, where LevelDB would stop a write for all that is left of the flush. The
// last few writes before that point share the wait instead (32 ms each at most), and each ends
// as soon as the flush does, so that the next buffer is full when the flush ends, as it would be
// without waiting, and LevelDB's one background thread goes straight on to it.
std::chrono::microseconds flushWait(const CompactionBacklog& backlog, std::size_t writeBufferBytes,
                                    std::size_t bytes);

// The waits above, before each write to one database: the write buffers' memory and level 0 are
// read before every write (and every millisecond of a flush wait), the level sizes (which LevelDB
// gives only as the text of "leveldb.stats", costly to make and parse) again only once level 0 has
// changed or a quarter of a buffer has been written since they were read. A write waits the
// longer of its pause and its flush wait, never their sum. Not thread-safe: one writer at a time.
class WritePacer {
 public:
  explicit WritePacer(std::size_t writeBufferBytes) : writeBufferBytes_(writeBufferBytes) {}

  // Waits as long as the next write of about bytes to db should.
  void waitBefore(leveldb::DB& db, std::size_t bytes);

 private:
  std::size_t writeBufferBytes_;
  CompactionBacklog last_;
  bool levelsRead_ = false;
  std::size_t bytesSinceLevelsRead_ = 0;
};
