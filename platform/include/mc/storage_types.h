// Stand-in only: how the stand-in's storage is opened and how it fails (the game has neither),
// apart from LevelStorage (mc/level_storage.h) so that the parts it is built of can use them.
#pragma once

#include <cstddef>
#include <stdexcept>

namespace leveldb {
class Env;
}  // namespace leveldb

// A storage operation that failed: the message is LevelDB's, with the world folder named.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct StorageOptions {
  // Sync every write to disk before it returns (survives a power cut, costs a disk flush).
  bool syncWrites = false;
  // LevelDB environment to use instead of the default one (tests inject faults with it).
  leveldb::Env* env = nullptr;
  // Size of LevelDB's in-memory write buffer. LevelDB holds up to two (one filling, one being
  // written out as a table); a write waits only when the filling one is full while the other is
  // still being written, which at 16 MiB (about 250 map records) is a wait of tens of
  // milliseconds on a disk writing 250 MB/s. Larger buffers spare bursts of a few thousand maps
  // that wait but cost memory (up to twice the size), a longer log replay when a world opens
  // after a crash, and longer waits once they do fill: 384 MiB held 876 MiB and stalled 1.5 s
  // in a burst of 100,000 maps, and took 1.6 s to reopen.
  std::size_t writeBufferBytes = std::size_t{16} << 20;
  // Largest table file a compaction writes.
  std::size_t maxFileBytes = std::size_t{64} << 20;
  // A world written by earlier versions (each key behind its category) is brought to plain keys
  // on opening, in one write batch held in memory; a world with more keys and values than this
  // is refused instead, naming the option that lifts the limit.
  std::size_t conversionLimitBytes = std::size_t{512} << 20;
};
