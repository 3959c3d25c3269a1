// How a world's storage is opened and how it fails: the options, the compression found and the
// error that the level storage (mc/level_storage.h) and everything below it use.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "vellum/result.h"

namespace leveldb {
class Env;
}  // namespace leveldb

// A storage operation that failed: what kind of failure it is (callers decide by that), and a
// message for a person, LevelDB's with the world folder named.
class StorageError : public std::runtime_error {
 public:
  // An error of a kind no caller tells apart (vellum::StatusCode::kFailed).
  explicit StorageError(const std::string& message)
      : StorageError(vellum::StatusCode::kFailed, message) {}
  StorageError(vellum::StatusCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}

  vellum::StatusCode code() const { return code_; }

 private:
  vellum::StatusCode code_;
};

// How a world's database compresses the tables it writes: as it found the world's own tables.
enum class WorldCompression {
  kNone,  // uncompressed, readable by any LevelDB (a new world, or one of plain or Snappy tables)
  kZlib,  // raw deflate, as the game's own LevelDB writes its tables (a world of zlib tables)
};

struct StorageOptions {
  // Make a new world when the folder is missing or empty (only for commands that store
  // something); otherwise such a folder is refused and nothing is created.
  bool mayCreate = true;
  // Only read: a world whose disk is too full for LevelDB's opening (which writes the log's
  // records into a table) is then read without writing to it, and every write is refused.
  bool readsOnly = false;
  // Sync every write to disk before it returns (survives a power cut, costs a disk flush).
  bool syncWrites = false;
  // LevelDB environment to use instead of the default one (tests inject faults with it).
  leveldb::Env* env = nullptr;
  // Size of LevelDB's in-memory write buffer. LevelDB holds up to two (one filling, one being
  // written out as a level-0 table); a write waits only when the filling one is full while the
  // other is still being written. Each buffer becomes one level-0 table, and level 0 is merged
  // into level 1 (10 MB) four tables at a time: at 4 MiB (about 60 map records) that merge
  // stays small, so the background thread is soon free again. Larger buffers spare short bursts
  // the flushes but make every merge of level 0 larger, cost memory (up to twice the size) and a
  // longer log replay when a world opens after a crash (the comparison: bench/README.md).
  std::size_t writeBufferBytes = std::size_t{4} << 20;
  // Largest table file a compaction writes. A compaction of one level into the next takes in at
  // most 25 times this from its level (and everything it overlaps in the next), so smaller
  // tables keep each compaction shorter, and level 0 piles up behind a long one. Smaller still
  // costs at scale instead: after every flush and compaction LevelDB lists the database folder
  // and builds the set of all live tables while holding the lock writes wait for, and a world of
  // 300,000 maps holds about 10,000 tables of 2 MiB (the comparison: bench/README.md).
  std::size_t maxFileBytes = std::size_t{8} << 20;
  // How many tables LevelDB keeps open (its table cache, which holds each table's index and
  // Bloom filter); a read of a table that is not open opens it and checks its index and filter
  // first. 300,000 maps are about 2,500 tables of 8 MiB; this covers several times that.
  // LevelDB keeps at most a fifth of the process's file-descriptor limit open and reads the
  // others by opening them for each read, so no limit here can run the process out of
  // descriptors.
  int maxOpenFiles = 20'000;
  // A world written by earlier versions (each key behind its category) is brought to plain keys
  // on opening, in one write batch held in memory; a world with more keys and values than this
  // is refused instead, naming the option that lifts the limit.
  std::size_t conversionLimitBytes = std::size_t{512} << 20;
};
