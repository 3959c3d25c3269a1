#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace leveldb {
class DB;
class Env;
class Status;
}  // namespace leveldb

// The kind of data a storage operation is about, as the game's storage interface takes it. Any
// 32-bit value names a category. As in the game's own storage, the category does not change
// where a key lives: every key is stored as its own bytes, and one key names one value whatever
// category it is used with.
enum class StorageCategory : std::int32_t {};

// The category the plugin passes for map records, keyed "map_<number>".
inline constexpr StorageCategory kMapCategory{6};
// The category of the server's own bookkeeping.
inline constexpr StorageCategory kServerCategory{0};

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
  // written out as a level-0 table); a write waits only when the filling one is full while the
  // other is still being written. Each buffer becomes one level-0 table, and level 0 is merged
  // into level 1 (10 MB) four tables at a time: at 4 MiB (about 60 map records) that merge
  // stays small, so the background thread is soon free again. Larger buffers spare short bursts
  // the flushes but make every merge of level 0 larger (one of 16 MiB buffers took 191 MB, of
  // 4 MiB 68 MB in a world of 60,000 maps grown with deletes, with 2 MiB tables), cost memory (up
  // to twice the size) and a longer log replay when a world opens after a crash.
  std::size_t writeBufferBytes = std::size_t{4} << 20;
  // Largest table file a compaction writes. A compaction of one level into the next takes in at
  // most 25 times this from its level (and everything it overlaps in the next), so smaller
  // tables keep each compaction shorter: 64 MiB tables let single compactions of 0.6 to 0.9 GB
  // run while level 0 piled up behind them, and wrote twice the bytes that 8 MiB tables did for
  // the same 60,000 maps grown with deletes. Smaller still costs at scale instead: after every
  // flush and compaction LevelDB lists the database folder and builds the set of all live tables
  // while holding the lock writes wait for, and 2 MiB tables (about 10,000 at 300,000 maps) made
  // an add there cost 1.46 times one on a small world, against 1.12 times at 8 MiB.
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

// The level's key-value storage: a LevelDB database in <world>/db, with plain keys as the game
// keeps them (map_-4294967295), whatever the category.
// Thread-safe. Every failed operation throws StorageError; nothing fails silently. Every read
// verifies the checksums of the blocks it reads: damaged data is an error naming the world,
// never a wrong answer. Once a write
// (put or delete) has failed, every later write throws too, until the world is opened again: the
// database's log may then end in a partly written record, and LevelDB would replay writes
// appended after it only in part.
class LevelStorage {
 public:
  // Opens the database of the world folder worldDir, creating the folder and a new database
  // only when the world holds no database at all, and brings a database of the earlier key
  // layout to plain keys; the world folder and its database folder are made readable by their
  // owner only (mode 0700). Throws StorageError naming the folder when it cannot open, e.g. when
  // another process holds it, when its log cannot be read to the end (rather than dropping the
  // writes it could not read), when the game's LevelDB compressed its tables with zlib, or when
  // the database is damaged or has lost its CURRENT file (the message names the repair command;
  // see repair).
  static std::unique_ptr<LevelStorage> open(const std::filesystem::path& worldDir,
                                            const StorageOptions& options = {});
  // Rebuilds the database of worldDir from the tables and logs it still holds (LevelDB's
  // RepairDB): for a world that does not open because its CURRENT file or manifest is gone or
  // damaged, or whose tables hold damaged blocks. Records in damaged blocks are lost; LevelDB
  // moves the files it replaced into <world>/db/lost. Only on a user's explicit request: opening
  // never repairs. Throws StorageError when the world holds no database, when another process
  // holds it, or when the repair fails.
  static void repair(const std::filesystem::path& worldDir, const StorageOptions& options = {});

  ~LevelStorage();
  LevelStorage(const LevelStorage&) = delete;
  LevelStorage& operator=(const LevelStorage&) = delete;

  // True when key is stored.
  bool hasKey(std::string_view key, StorageCategory category) const;

  // Removes key; removing a key that is not stored is no error.
  void deleteData(const std::string& key, StorageCategory category);

  // Calls callback(key text after prefix, value) for every key that begins with prefix, in key
  // order, before returning. The callback must not use this storage.
  void forEachKeyWithPrefix(
      std::string_view prefix, StorageCategory category,
      const std::function<void(std::string_view key, std::string_view value)>& callback) const;

  // The value stored under key, or nothing.
  std::optional<std::string> get(std::string_view key, StorageCategory category) const;

  // Stores value under key, replacing what was there.
  void put(std::string_view key, std::string_view value, StorageCategory category);

  [[nodiscard]] const std::filesystem::path& worldDir() const { return worldDir_; }

 private:
  LevelStorage(std::filesystem::path worldDir, std::unique_ptr<leveldb::DB> db,
               const StorageOptions& options);

  // Runs attempt (one LevelDB write of about bytes) unless an earlier write failed; a failure
  // makes every later write throw. Throws StorageError naming operation.
  void write(const std::string& operation, std::size_t bytes,
             const std::function<leveldb::Status()>& attempt);

  // Pauses the calling writer briefly while LevelDB's flushes or compactions fall behind, so
  // that writes slow down a little early instead of stopping for long later. Never pauses the
  // writes of a storage that has written less than half a write buffer since it opened (a
  // one-shot add or delete): they cannot add a level-0 table, so pausing them helps nothing.
  void paceWrites() const;

  std::filesystem::path worldDir_;
  std::unique_ptr<leveldb::DB> db_;
  bool syncWrites_;
  std::size_t writeBufferBytes_;
  std::mutex writeMutex_;     // one write at a time, so none follows a failed one into the log
  bool writeFailed_ = false;  // guarded by writeMutex_
  std::size_t bytesWrittenSinceOpen_ =
      0;  // guarded by writeMutex_; stops counting when pacing starts
};
