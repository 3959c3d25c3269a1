#include "mc/level_storage.h"

#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include <optional>
#include <system_error>

#include "database_open.h"
#include "database_repair.h"
#include "file_access.h"
#include "level_dat.h"
#include "shadow_read.h"
#include "storage_errors.h"
#include "world_folder.h"
#include "write_pacing.h"

namespace {

leveldb::Slice toSlice(std::string_view view) { return {view.data(), view.size()}; }

[[noreturn]] void raise(const std::filesystem::path& worldDir, std::string_view operation,
                        const leveldb::Status& status) {
  raiseStorageError(worldDir, operation, status);
}

// Options that check every read (hasKey, get and walks alike): a block whose checksum does not
// match is an error naming the world, never a wrong answer.
leveldb::ReadOptions checkedReads() {
  leveldb::ReadOptions readOptions;
  readOptions.verify_checksums = true;
  readOptions.fill_cache = false;
  return readOptions;
}

}  // namespace

std::unique_ptr<LevelStorage> LevelStorage::open(const std::filesystem::path& worldDir,
                                                 const StorageOptions& options) {
  return std::unique_ptr<LevelStorage>(
      new LevelStorage(openWorldDatabase(worldDir, options), options));
}

RepairReport LevelStorage::repair(const std::filesystem::path& worldDir,
                                  const StorageOptions& options, const RecordCheck& checkRecord) {
  return repairWorldDatabase(worldDir, options, checkRecord);
}

LevelStorage::LevelStorage(OpenedWorld opened, const StorageOptions& options)
    : worldDir_(opened.folder->path()),
      folder_(std::move(opened.folder)),
      shadow_(std::move(opened.shadow)),
      db_(std::move(opened.db)),
      syncWrites_(options.syncWrites),
      compression_(opened.compression),
      convertedKeys_(opened.convertedKeys),
      writeBufferBytes_(options.writeBufferBytes),
      lockFile_(file_access::identityOf(worldDir_ / "db" / "LOCK")),
      pacer_(options.writeBufferBytes) {}

std::optional<std::int64_t> LevelStorage::worldStartCount() const {
  return LevelDat::read(worldDir_).worldStartCount();
}

LevelStorage::~LevelStorage() = default;

bool LevelStorage::hasKey(std::string_view key, StorageCategory /*category*/) const {
  // A Get, not an iterator seek: a seek positions an iterator in every level and every level-0
  // table, reading (and verifying) a data block in each, while a Get reads only the block that
  // holds the key and skips the tables whose Bloom filter rules the key out. Copying the value
  // out costs less than those blocks. The buffer is kept per thread, so that the copy does not
  // allocate each time.
  thread_local std::string value;
  leveldb::Status status = db_->Get(checkedReads(), toSlice(key), &value);
  if (status.IsNotFound()) return false;
  if (!status.ok()) raise(worldDir_, "looking up a key", status);
  return true;
}

void LevelStorage::write(const std::string& operation, std::size_t bytes,
                         const std::function<leveldb::Status()>& attempt) {
  std::lock_guard lock(writeMutex_);
  if (shadow_) {
    throw worldError(worldDir_, operation +
                                    " refused: the world's disk is full, so the world was opened "
                                    "to be read only");
  }
  if (writeFailed_) {
    throw worldError(worldDir_,
                     operation + " refused: an earlier write failed; open the world again");
  }
  if (file_access::identityOf(worldDir_ / "db" / "LOCK") != lockFile_) {
    // LevelDB's lock is on the file it locked: a LOCK file deleted or replaced lets any other
    // LevelDB program in, which then takes over the log this storage writes to. Nothing more
    // is written, so that no answered write goes to a log the other program has already read.
    writeFailed_ = true;
    throw worldError(worldDir_, operation +
                                    " refused: db/LOCK was deleted or replaced while the world was "
                                    "open, so another program (the game, or another LevelDB "
                                    "program) may have opened the world; nothing more is written; "
                                    "open the world again once no other program has it");
  }
  if (bytesWrittenSinceOpen_ < writeBufferBytes_ / 2) {
    bytesWrittenSinceOpen_ += bytes;
  } else {
    pacer_.waitBefore(*db_, bytes);
  }
  leveldb::Status status = attempt();
  if (!status.ok()) {
    writeFailed_ = true;
    raise(worldDir_, operation, status);
  }
}

bool LevelStorage::writesStopped() {
  std::lock_guard lock(writeMutex_);
  return writeFailed_;
}

void LevelStorage::deleteData(const std::string& key, StorageCategory /*category*/) {
  leveldb::WriteOptions writeOptions;
  writeOptions.sync = syncWrites_;
  write("deleting " + key, key.size(), [&] { return db_->Delete(writeOptions, toSlice(key)); });
}

void LevelStorage::forEachKeyWithPrefix(
    std::string_view prefix, StorageCategory /*category*/,
    const std::function<void(std::string_view, std::string_view)>& callback) const {
  leveldb::Slice prefixSlice = toSlice(prefix);
  std::unique_ptr<leveldb::Iterator> iterator(db_->NewIterator(checkedReads()));
  for (iterator->Seek(prefixSlice); iterator->Valid() && iterator->key().starts_with(prefixSlice);
       iterator->Next()) {
    leveldb::Slice key = iterator->key();
    leveldb::Slice value = iterator->value();
    callback(std::string_view(key.data() + prefixSlice.size(), key.size() - prefixSlice.size()),
             std::string_view(value.data(), value.size()));
  }
  if (!iterator->status().ok()) raise(worldDir_, "walking keys", iterator->status());
}

std::optional<std::string> LevelStorage::get(std::string_view key,
                                             StorageCategory /*category*/) const {
  std::string value;
  leveldb::Status status = db_->Get(checkedReads(), toSlice(key), &value);
  if (status.IsNotFound()) return std::nullopt;
  if (!status.ok()) raise(worldDir_, "reading " + std::string(key), status);
  return value;
}

void LevelStorage::put(std::string_view key, std::string_view value, StorageCategory /*category*/) {
  leveldb::WriteOptions writeOptions;
  writeOptions.sync = syncWrites_;
  write("writing " + std::string(key), key.size() + value.size(),
        [&] { return db_->Put(writeOptions, toSlice(key), toSlice(value)); });
}
