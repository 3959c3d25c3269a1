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
