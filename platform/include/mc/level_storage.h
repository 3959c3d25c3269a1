// Mirrors the game: StorageCategory, kMapCategory, hasKey(), deleteData() and
// forEachKeyWithPrefix() keep the game's values and signatures exactly (the plugin binds the
// functions by decorated name); kServerCategory, open(), repair(), get(), put() and worldDir() are
// the stand-in's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "database_repair.h"
#include "storage_types.h"
#include "write_pacing.h"

namespace leveldb {
class DB;
class Status;
}  // namespace leveldb

class ShadowedRead;
class WorldFolder;
struct OpenedWorld;

// The kind of data a storage operation is about, as the game's storage interface takes it. Any
// 32-bit value names a category. As in the game's own storage, the category does not change
// where a key lives: every key is stored as its own bytes, and one key names one value whatever
// category it is used with.
enum class StorageCategory : std::int32_t {};

// The category the plugin passes for map records, keyed "map_<number>".
inline constexpr StorageCategory kMapCategory{6};
// The category of the server's own bookkeeping.
inline constexpr StorageCategory kServerCategory{0};

// The level's key-value storage: a LevelDB database in <world>/db, with plain keys as the game
// keeps them (map_-4294967295), whatever the category.
// Thread-safe. Every failed operation throws StorageError; nothing fails silently. Every read
// verifies the checksums of the blocks it reads: damaged data is an error naming the world,
// never a wrong answer. Every write first checks that db/LOCK is still the file LevelDB locked:
// once it was deleted or replaced (which lets another LevelDB program open the world), no write
// is made. Once a write
// (put or delete) has failed, every later write throws too, until the world is opened again: the
// database's log may then end in a partly written record, and LevelDB would replay writes
// appended after it only in part.
class LevelStorage {
 public:
  // Opens the database of worldDir and holds the world against every other opening until the
  // storage goes. A missing or empty folder gets a new database (folders mode 0700); one of the
  // earlier key layout is converted to plain keys. New tables keep the world's compression.
  // Throws StorageError, with its code and a message naming the folder and the reason. Each
  // refusal (doc/world-format.md lists them) leaves the world's keys as they were, and every
  // refusal decided from the files before LevelDB opens leaves every file and mode as it was.
  static std::unique_ptr<LevelStorage> open(const std::filesystem::path& worldDir,
                                            const StorageOptions& options = {});
  // Rebuilds the database of worldDir from every checksum-valid table block and log record,
  // keeping each key's newest write; on a user's explicit request only (opening never repairs).
  // The new database is built beside db/, checked and swapped in so that a crash leaves either
  // database whole; the old one is kept in db/lost/ (doc/reliability.md). checkRecord, when
  // given, answers false for a record the world's readers cannot use (those are counted).
  // Throws StorageError when there is no database, the world is held, a file is unreadable or of
  // an unknown block type, or anything fails (a failed read is never taken for damage).
  static RepairReport repair(const std::filesystem::path& worldDir,
                             const StorageOptions& options = {},
                             const RecordCheck& checkRecord = {});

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

  // True once a write failed or was refused (see above): every later write throws.
  [[nodiscard]] bool writesStopped();

  // How the tables this storage writes are compressed (as the world's own tables were found).
  [[nodiscard]] WorldCompression compression() const { return compression_; }

  // How many keys of the earlier key layout were brought to plain keys when the world opened.
  [[nodiscard]] std::size_t convertedKeys() const { return convertedKeys_; }

  // The start count the world's level.dat holds for its next start, or nothing when it holds
  // none. Throws StorageError when level.dat is damaged.
  [[nodiscard]] std::optional<std::int64_t> worldStartCount() const;

 private:
  LevelStorage(OpenedWorld opened, const StorageOptions& options);

  // Runs attempt (one LevelDB write of about bytes) unless an earlier write failed; a failure
  // makes every later write throw. Throws StorageError naming operation.
  void write(const std::string& operation, std::size_t bytes,
             const std::function<leveldb::Status()>& attempt);

  std::filesystem::path worldDir_;
  std::unique_ptr<WorldFolder> folder_;   // held until the database below is closed
  std::unique_ptr<ShadowedRead> shadow_;  // set when the world is read without writing to it
  std::unique_ptr<leveldb::DB> db_;
  bool syncWrites_;
  WorldCompression compression_;
  std::size_t convertedKeys_;
  std::size_t writeBufferBytes_;
  // The database's LOCK file as LevelDB locked it (device and inode): checked before every write.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> lockFile_;
  std::mutex writeMutex_;     // one write at a time, so none follows a failed one into the log
  bool writeFailed_ = false;  // guarded by writeMutex_
  std::size_t bytesWrittenSinceOpen_ =
      0;  // guarded by writeMutex_; stops counting when pacing starts
  // Pauses each writer briefly while LevelDB's flushes or compactions fall behind, so that
  // writes slow down a little early instead of stopping for long later; guarded by writeMutex_.
  // Never used before the storage has written half a write buffer since it opened (a one-shot
  // add or delete cannot add a level-0 table, so pausing it helps nothing).
  WritePacer pacer_;
};
