#include "mc/level_storage.h"

#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include <system_error>

#include "key_layout_conversion.h"
#include "storage_errors.h"

namespace {

// The key as LevelDB stores it: its own bytes, whatever the category, as the game stores keys.
std::string_view storedKey(std::string_view key, StorageCategory /*category*/) { return key; }

leveldb::Slice toSlice(std::string_view view) { return {view.data(), view.size()}; }

[[noreturn]] void raise(const std::filesystem::path& worldDir, std::string_view operation,
                        const leveldb::Status& status) {
  raiseStorageError(worldDir, operation, status);
}

bool looksLikeLockConflict(const leveldb::Status& status) {
  std::string text = status.ToString();
  return status.IsIOError() && text.find("LOCK") != std::string::npos &&
         (text.find("unavailable") != std::string::npos ||
          text.find("already held") != std::string::npos);
}

}  // namespace

std::unique_ptr<LevelStorage> LevelStorage::open(const std::filesystem::path& worldDir,
                                                 const StorageOptions& options) {
  std::error_code error;
  std::filesystem::path dbDir = worldDir / "db";
  if (!std::filesystem::exists(worldDir, error)) {
    std::filesystem::create_directories(worldDir, error);
    if (error) {
      throw StorageError("world " + worldDir.string() + ": cannot create it: " + error.message());
    }
    std::filesystem::permissions(worldDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
  }
  if (!std::filesystem::is_directory(worldDir, error)) {
    throw StorageError("world " + worldDir.string() + ": not a folder");
  }

  leveldb::Options dbOptions;
  dbOptions.create_if_missing = true;
  dbOptions.compression = leveldb::kNoCompression;
  // Without it, a log that cannot be read to its end (an I/O error while the database recovers)
  // is replayed only up to the failure and then discarded, and the writes after it are lost. A
  // log cut short by a killed process still opens: LevelDB drops only the torn last record.
  dbOptions.paranoid_checks = true;
  dbOptions.write_buffer_size = options.writeBufferBytes;
  dbOptions.max_file_size = options.maxFileBytes;
  if (options.env != nullptr) dbOptions.env = options.env;

  leveldb::DB* rawDb = nullptr;
  leveldb::Status status = leveldb::DB::Open(dbOptions, dbDir.string(), &rawDb);
  if (!status.ok()) {
    if (looksLikeLockConflict(status)) {
      throw StorageError("world " + worldDir.string() +
                         " is in use by another process (its database is locked)");
    }
    raise(worldDir, "opening the database", status);
  }
  std::unique_ptr<leveldb::DB> db(rawDb);
  convertCategoryPrefixedKeys(*db, worldDir, options.conversionLimitBytes);
  return std::unique_ptr<LevelStorage>(
      new LevelStorage(worldDir, std::move(db), options.syncWrites));
}

LevelStorage::LevelStorage(std::filesystem::path worldDir, std::unique_ptr<leveldb::DB> db,
                           bool syncWrites)
    : worldDir_(std::move(worldDir)), db_(std::move(db)), syncWrites_(syncWrites) {}

LevelStorage::~LevelStorage() = default;

bool LevelStorage::hasKey(std::string_view key, StorageCategory category) const {
  leveldb::Slice encoded = toSlice(storedKey(key, category));
  leveldb::ReadOptions readOptions;
  readOptions.fill_cache = false;
  std::unique_ptr<leveldb::Iterator> iterator(db_->NewIterator(readOptions));
  iterator->Seek(encoded);
  bool found = iterator->Valid() && iterator->key() == encoded;
  if (!iterator->status().ok()) raise(worldDir_, "looking up a key", iterator->status());
  return found;
}

void LevelStorage::write(const std::string& operation,
                         const std::function<leveldb::Status()>& attempt) {
  std::lock_guard lock(writeMutex_);
  if (writeFailed_) {
    throw StorageError("world " + worldDir_.string() + ": " + operation +
                       " refused: an earlier write failed; open the world again");
  }
  leveldb::Status status = attempt();
  if (!status.ok()) {
    writeFailed_ = true;
    raise(worldDir_, operation, status);
  }
}

void LevelStorage::deleteData(const std::string& key, StorageCategory category) {
  leveldb::WriteOptions writeOptions;
  writeOptions.sync = syncWrites_;
  leveldb::Slice encoded = toSlice(storedKey(key, category));
  write("deleting " + key, [&] { return db_->Delete(writeOptions, encoded); });
}

void LevelStorage::forEachKeyWithPrefix(
    std::string_view prefix, StorageCategory category,
    const std::function<void(std::string_view, std::string_view)>& callback) const {
  leveldb::Slice encodedPrefix = toSlice(storedKey(prefix, category));
  leveldb::ReadOptions readOptions;
  readOptions.fill_cache = false;
  std::unique_ptr<leveldb::Iterator> iterator(db_->NewIterator(readOptions));
  for (iterator->Seek(encodedPrefix);
       iterator->Valid() && iterator->key().starts_with(encodedPrefix); iterator->Next()) {
    leveldb::Slice key = iterator->key();
    leveldb::Slice value = iterator->value();
    callback(std::string_view(key.data() + encodedPrefix.size(), key.size() - encodedPrefix.size()),
             std::string_view(value.data(), value.size()));
  }
  if (!iterator->status().ok()) raise(worldDir_, "walking keys", iterator->status());
}

std::optional<std::string> LevelStorage::get(std::string_view key, StorageCategory category) const {
  std::string value;
  leveldb::Status status =
      db_->Get(leveldb::ReadOptions(), toSlice(storedKey(key, category)), &value);
  if (status.IsNotFound()) return std::nullopt;
  if (!status.ok()) raise(worldDir_, "reading " + std::string(key), status);
  return value;
}

void LevelStorage::put(std::string_view key, std::string_view value, StorageCategory category) {
  leveldb::WriteOptions writeOptions;
  writeOptions.sync = syncWrites_;
  leveldb::Slice encoded = toSlice(storedKey(key, category));
  write("writing " + std::string(key),
        [&] { return db_->Put(writeOptions, encoded, toSlice(value)); });
}
