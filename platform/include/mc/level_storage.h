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
  // Size of LevelDB's in-memory write buffer and of its table files. LevelDB holds up to two
  // write buffers (one filling, one being written out); a write waits only when the filling one
  // is full while the other is still being written. At 384 MiB the pair takes a burst of
  // about 12,000 map records (66 kB each) without any write waiting for the disk, at the cost
  // of up to 768 MiB of memory once such a burst has come, and of a longer log replay when a
  // world is opened after a crash.
  std::size_t writeBufferBytes = std::size_t{384} << 20;
  std::size_t maxFileBytes = std::size_t{64} << 20;
  // A world written by earlier versions (each key behind its category) is brought to plain keys
  // on opening, in one write batch held in memory; a world with more keys and values than this
  // is refused instead, naming the option that lifts the limit.
  std::size_t conversionLimitBytes = std::size_t{512} << 20;
};

// The level's key-value storage: a LevelDB database in <world>/db, with plain keys as the game
// keeps them (map_-4294967295), whatever the category.
// Thread-safe. Every failed operation throws StorageError; nothing fails silently. Once a write
// (put or delete) has failed, every later write throws too, until the world is opened again: the
// database's log may then end in a partly written record, and LevelDB would replay writes
// appended after it only in part.
class LevelStorage {
 public:
  // Opens (creating when missing) the database of the world folder worldDir, and brings a
  // database of the earlier key layout to plain keys. Throws StorageError naming the folder when
  // it cannot, e.g. when another process holds it, when its log cannot be read to the end
  // (rather than dropping the writes it could not read) or when the game's LevelDB compressed
  // its tables with zlib.
  static std::unique_ptr<LevelStorage> open(const std::filesystem::path& worldDir,
                                            const StorageOptions& options = {});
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
  LevelStorage(std::filesystem::path worldDir, std::unique_ptr<leveldb::DB> db, bool syncWrites);

  // Runs attempt (one LevelDB write) unless an earlier write failed; a failure makes every later
  // write throw. Throws StorageError naming operation.
  void write(const std::string& operation, const std::function<leveldb::Status()>& attempt);

  std::filesystem::path worldDir_;
  std::unique_ptr<leveldb::DB> db_;
  bool syncWrites_;
  std::mutex writeMutex_;     // one write at a time, so none follows a failed one into the log
  bool writeFailed_ = false;  // guarded by writeMutex_
};
