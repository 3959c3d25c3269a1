#include "mc/level_storage.h"

#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include "database_files.h"
#include "key_layout_conversion.h"
#include "layout_probe.h"
#include "storage_errors.h"
#include "table_files.h"
#include "world_folder.h"

namespace {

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
  std::unique_ptr<WorldFolder> folder = WorldFolder::take(worldDir, WorldFolder::Purpose::kOpen);
  std::filesystem::path dbDir = worldDir / "db";
  if (databaseLockedElsewhere(dbDir)) {
    throw worldInUseError(worldDir, "its database is locked", "; the world was not changed");
  }
  DatabaseState state = databaseState(dbDir);
  if (state == DatabaseState::kLostItsCurrentFile) {
    throw worldError(worldDir, "its database has " + lostCurrentContents(dbDir) +
                                   " but no CURRENT file (damaged or copied in part), so it does "
                                   "not open; the world was not changed; " +
                                   repairAdvice(worldDir));
  }
  if (std::optional<ForeignTable> foreign = findForeignCompression(dbDir)) {
    throw worldError(worldDir, foreignCompressionReason(*foreign) + "; the world was not changed");
  }

  leveldb::Options dbOptions = databaseOptions(options);
  // Only a world without any database gets a new one: creating one over tables whose CURRENT
  // file is gone would make LevelDB delete those tables as obsolete.
  dbOptions.create_if_missing = state == DatabaseState::kNone;

  // Whether a world of the earlier key layout can be converted is known only once LevelDB has
  // opened it, which rewrites its bookkeeping files: such a world is looked at first without
  // changing it, so that a refusal leaves it as it was.
  if (state == DatabaseState::kPresent && mayHoldCategoryPrefixedKeys(dbDir)) {
    checkConversionWithoutChanging(worldDir, dbOptions, options.conversionLimitBytes);
  }

  leveldb::DB* rawDb = nullptr;
  leveldb::Status status = leveldb::DB::Open(dbOptions, dbDir.string(), &rawDb);
  if (!status.ok()) {
    if (looksLikeLockConflict(status)) {
      throw worldInUseError(worldDir, "its database is locked");
    }
    raise(worldDir, "opening the database", status);
  }
  std::unique_ptr<leveldb::DB> db(rawDb);
  convertCategoryPrefixedKeys(*db, worldDir, options.conversionLimitBytes);
  folder->keepToOwner();
  return std::unique_ptr<LevelStorage>(new LevelStorage(std::move(folder), std::move(db), options));
}

LevelStorage::LevelStorage(std::unique_ptr<WorldFolder> folder, std::unique_ptr<leveldb::DB> db,
                           const StorageOptions& options)
    : worldDir_(folder->path()),
      folder_(std::move(folder)),
      db_(std::move(db)),
      syncWrites_(options.syncWrites),
      writeBufferBytes_(options.writeBufferBytes) {}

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
  if (writeFailed_) {
    throw worldError(worldDir_,
                     operation + " refused: an earlier write failed; open the world again");
  }
  if (bytesWrittenSinceOpen_ < writeBufferBytes_ / 2) {
    bytesWrittenSinceOpen_ += bytes;
  } else {
    paceWrites();
  }
  leveldb::Status status = attempt();
  if (!status.ok()) {
    writeFailed_ = true;
    raise(worldDir_, operation, status);
  }
}

void LevelStorage::paceWrites() const {
  // A write that finds the write buffer full while the one before is still being written out
  // waits for all of that flush, which ends with a sync of the new table: tens of milliseconds,
  // and over a hundred on a disk busy with other writers. Once the buffer is half full while a
  // flush is still going, each write pauses, from half a millisecond at the middle to
  // kLongestFlushPause near the end, so that a slow flush is done before the buffer fills: its
  // wait is spread over many writes, a little each. A flush that keeps up costs no pause.
  constexpr std::chrono::microseconds kFlushPause{500};
  constexpr std::chrono::microseconds kLongestFlushPause{5000};
  // LevelDB compacts level 0 from 4 tables on, slows every write by 1 ms from 8 and stops all
  // writes from 12 until a compaction is done, which can take seconds. From kPaceFrom tables on,
  // each write pauses kFirstPause, twice as long for each table more, up to kLongestPause at 11:
  // at rest a burst rarely meets more than 6 tables and pauses little, while a world growing
  // faster than compaction can follow settles where the pause matches compaction's pace, well
  // before 12. A pause of 1 ms from 5 tables on, as before, made bursts on a large world about
  // a fifth slower; one from 8 tables that grew only to 4 ms let sustained adds wait 0.8 to 6 s
  // now and then.
  constexpr int kPaceFrom = 6;
  constexpr std::chrono::microseconds kFirstPause{250};
  constexpr std::chrono::microseconds kLongestPause{8000};
  std::chrono::microseconds pause{0};
  std::string property;
  // Both buffers' memory together: above one and a half buffers, a flush is going on and the
  // filling buffer is past its middle.
  const std::size_t halfBuffer = writeBufferBytes_ / 2;
  if (db_->GetProperty("leveldb.approximate-memory-usage", &property)) {
    const std::size_t used = std::strtoull(property.c_str(), nullptr, 10);
    if (used > writeBufferBytes_ + halfBuffer && halfBuffer > 0) {
      const double pastMiddle =
          std::min(1.0, static_cast<double>(used - writeBufferBytes_ - halfBuffer) /
                            static_cast<double>(halfBuffer));
      pause = kFlushPause + std::chrono::duration_cast<std::chrono::microseconds>(
                                (kLongestFlushPause - kFlushPause) * pastMiddle);
    }
  }
  if (db_->GetProperty("leveldb.num-files-at-level0", &property)) {
    const int tablesOver = std::atoi(property.c_str()) - kPaceFrom;
    if (tablesOver >= 0) {
      const std::chrono::microseconds compactionPause =
          std::min(kLongestPause, kFirstPause * (1 << std::min(tablesOver, 8)));
      pause = std::max(pause, compactionPause);
    }
  }
  if (pause.count() > 0) std::this_thread::sleep_for(pause);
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
