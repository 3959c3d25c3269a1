#include "database_repair.h"

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/iterator.h>
#include <leveldb/write_batch.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>

#include "database_check.h"
#include "database_files.h"
#include "file_access.h"
#include "leveldb_status.h"
#include "world_errors.h"
#include "world_folder.h"

namespace {

namespace fs = std::filesystem;

// The repaired database is built in <world>/db.repairing, marked as a build by this file until
// it takes db's place; a folder there without the mark is the database as it was, swapped out.
constexpr const char* kBuildFolder = "db.repairing";
constexpr const char* kBuildMark = "REPAIRING";
// Where the database as it was waits, on a file system that cannot swap two folders at once,
// between the two renames that replace it.
constexpr const char* kPreviousFolder = "db.previous";
constexpr std::size_t kBatchBytes = std::size_t{4} << 20;

const char* const kUnchanged = "; not repaired, the world was not changed";

[[noreturn]] void failedOn(const fs::path& worldDir, const std::string& doing, const fs::path& path,
                           int error, const std::string& ending) {
  throw worldError(
      worldDir,
      "repair failed " + doing + " " + path.string() + ": " + std::strerror(error) + ending,
      vellum::statusCodeForErrno(error));
}

bool isThere(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

void syncPath(const fs::path& worldDir, const fs::path& path, const std::string& ending) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(path, error))) {
    if (file_access::syncFolder(path) != 0) failedOn(worldDir, "syncing", path, errno, ending);
    return;
  }
  const int descriptor = file_access::openForReading(path);
  if (descriptor < 0) failedOn(worldDir, "opening", path, errno, ending);
  if (file_access::syncFile(descriptor) != 0) {
    const int failure = errno;
    file_access::closeFile(descriptor);
    failedOn(worldDir, "syncing", path, failure, ending);
  }
  file_access::closeFile(descriptor);
}

void renameSynced(const fs::path& worldDir, const fs::path& from, const fs::path& to,
                  const std::string& ending) {
  if (file_access::replaceFile(from, to) != 0) failedOn(worldDir, "renaming", from, errno, ending);
  syncPath(worldDir, to.parent_path(), ending);
  if (from.parent_path() != to.parent_path()) syncPath(worldDir, from.parent_path(), ending);
}

// Moves the database folder old into <world>/db/lost under a name of its own; answers it. Not
// synced: after a crash that undoes it, the next repair moves it again.
fs::path keepInLost(const fs::path& worldDir, const fs::path& old, const std::string& ending) {
  const fs::path lost = worldDir / "db" / "lost";
  if (file_access::makeOwnerOnlyFolder(lost) != 0 && errno != EEXIST) {
    failedOn(worldDir, "creating", lost, errno, ending);
  }
  fs::path kept = lost / "db-before-repair";
  for (int copy = 2; isThere(kept); ++copy) {
    kept = lost / ("db-before-repair-" + std::to_string(copy));
  }
  if (file_access::replaceFile(old, kept) != 0) failedOn(worldDir, "moving", old, errno, ending);
  return kept;
}

// Removes the build's mark from the database put in place. Not synced: a mark that comes back
// after a crash is removed again by the next repair before it swaps anything.
void removeMark(const fs::path& worldDir, const fs::path& dbDir, const std::string& ending) {
  if (!isThere(dbDir / kBuildMark)) return;
  if (file_access::removeFile(dbDir / kBuildMark) != 0) {
    failedOn(worldDir, "removing", dbDir / kBuildMark, errno, ending);
  }
}

// What the salvage found of one key: its newest write.
struct Newest {
  std::uint64_t sequence = 0;
  bool deleted = false;
  std::size_t valueHash = 0;
  std::size_t valueBytes = 0;
};

std::size_t hashOf(std::string_view value) { return std::hash<std::string_view>{}(value); }

// Fills the new database at buildDir with the newest write of every key the damaged database's
// files still hold, then checks it against them. Throws StorageError ending in ending.
RepairReport buildRepaired(const fs::path& worldDir, const fs::path& buildDir,
                           const leveldb::Options& dbOptions, const RecordCheck& checkRecord,
                           const std::string& ending) {
  leveldb::DB* rawDb = nullptr;
  leveldb::Options buildOptions = dbOptions;
  buildOptions.create_if_missing = true;
  buildOptions.error_if_exists = true;
  leveldb::Status status = leveldb::DB::Open(buildOptions, buildDir.string(), &rawDb);
  if (!status.ok()) {
    throw worldError(worldDir,
                     "repair failed creating the repaired database in " + buildDir.string() + ": " +
                         status.ToString() + ending,
                     statusCodeOf(status));
  }
  std::unique_ptr<leveldb::DB> db(rawDb);
  auto check = [&](const leveldb::Status& result, const char* doing) {
    if (!result.ok()) {
      throw worldError(worldDir,
                       std::string("repair failed ") + doing + " the repaired database in " +
                           buildDir.string() + ": " + result.ToString() + ending,
                       statusCodeOf(result));
    }
  };

  std::unordered_map<std::string, Newest> newest;
  leveldb::WriteBatch batch;
  RepairReport report;
  report.salvage = salvageDatabase(worldDir / "db", [&](const SalvagedEntry& entry) {
    auto [found, added] = newest.try_emplace(std::string(entry.key));
    if (!added && entry.sequence <= found->second.sequence) return;
    found->second = {entry.sequence, entry.deleted, hashOf(entry.value), entry.value.size()};
    leveldb::Slice key(entry.key.data(), entry.key.size());
    if (entry.deleted) {
      batch.Delete(key);
    } else {
      batch.Put(key, leveldb::Slice(entry.value.data(), entry.value.size()));
    }
    if (batch.ApproximateSize() >= kBatchBytes) {
      check(db->Write(leveldb::WriteOptions(), &batch), "writing");
      batch.Clear();
    }
  });
  check(db->Write(leveldb::WriteOptions(), &batch), "writing");
  // Everything into tables, so that they are of the world's compression (a database found
  // holding only a log would be opened later as uncompressed) and no log needs replaying.
  db->CompactRange(nullptr, nullptr);
  leveldb::WriteBatch nothing;  // answers the error of a compaction that failed
  check(db->Write(leveldb::WriteOptions(), &nothing), "compacting");

  // The check: every record reads back with its checksums, and the database holds exactly the
  // newest write of every key the salvage found, no more, no less.
  leveldb::ReadOptions readOptions;
  readOptions.verify_checksums = true;
  readOptions.fill_cache = false;
  std::unique_ptr<leveldb::Iterator> records(db->NewIterator(readOptions));
  std::size_t stored = 0;
  for (records->SeekToFirst(); records->Valid(); records->Next()) {
    std::string_view key(records->key().data(), records->key().size());
    std::string_view value(records->value().data(), records->value().size());
    auto found = newest.find(std::string(key));
    if (found == newest.end() || found->second.deleted ||
        found->second.valueBytes != value.size() || found->second.valueHash != hashOf(value)) {
      throw worldError(worldDir, "repair failed: the repaired database in " + buildDir.string() +
                                     " does not read back as it was written" + ending);
    }
    if (checkRecord && !checkRecord(key, value)) ++report.undecodableRecords;
    ++stored;
  }
  check(records->status(), "reading back");
  records.reset();
  std::size_t live = 0;
  for (const auto& [key, write] : newest) live += write.deleted ? 0 : 1;
  if (stored != live) {
    throw worldError(worldDir, "repair failed: the repaired database in " + buildDir.string() +
                                   " holds " + std::to_string(stored) + " keys of the " +
                                   std::to_string(live) + " written" + ending);
  }
  report.keys = stored;
  return report;
}

// Makes the database LevelDB built in folder durable. LevelDB synced its tables and manifest
// as it wrote them, and the manifest's folder with the manifest; what is left is the rename that
// made its CURRENT file (its log is empty, everything having been compacted into tables).
void syncBuiltDatabase(const fs::path& worldDir, const fs::path& folder,
                       const std::string& ending) {
  syncPath(worldDir, folder, ending);
}

// Puts buildDir in dbDir's place and the old database in buildDir's (or, where the file system
// cannot swap two folders at once, in db.previous); answers where the old one now is. Every
// moment leaves a whole database in dbDir, but for the one between the fallback's two renames,
// which a later repair or finishInterruptedRepair() mends.
fs::path swapIn(const fs::path& worldDir, const fs::path& buildDir, const fs::path& dbDir) {
  if (file_access::exchangeFolders(buildDir, dbDir) == 0) {
    syncPath(worldDir, worldDir,
             "; the repaired database is in place in " + dbDir.string() +
                 ", the database as it was in " + buildDir.string());
    return buildDir;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    failedOn(worldDir, "putting in place", buildDir, errno, kUnchanged);
  }
  fs::path previous = worldDir / kPreviousFolder;
  renameSynced(worldDir, dbDir, previous, kUnchanged);
  const std::string ending = "; the database as it was is in " + previous.string() +
                             " and the repaired one in " + buildDir.string() +
                             "; repair again to put the one or the other in place";
  renameSynced(worldDir, buildDir, dbDir, ending);
  return previous;
}

}  // namespace

bool repairLeftNoDatabase(const fs::path& worldDir) {
  return !isThere(worldDir / "db") &&
         (isThere(worldDir / kPreviousFolder) || isThere(worldDir / kBuildFolder));
}

void finishInterruptedRepair(const fs::path& worldDir) {
  const fs::path dbDir = worldDir / "db";
  const fs::path previous = worldDir / kPreviousFolder;
  const fs::path build = worldDir / kBuildFolder;
  const std::string ending = "; finishing an earlier repair that was stopped";
  if (isThere(previous)) {
    if (isThere(dbDir)) {
      keepInLost(worldDir, previous, ending);
    } else {
      renameSynced(worldDir, previous, dbDir, ending);  // the database as it was, back
    }
  }
  if (isThere(build)) {
    if (isThere(build / kBuildMark)) {
      std::error_code error;
      fs::remove_all(build, error);  // a build never put in place; a later repair builds anew
      if (error) failedOn(worldDir, "removing", build, error.value(), ending);
    } else if (isThere(dbDir)) {
      keepInLost(worldDir, build, ending);  // swapped out: the database as it was
    } else {
      renameSynced(worldDir, build, dbDir, ending);
    }
  }
  if (isThere(dbDir)) removeMark(worldDir, dbDir, ending);
}

RepairReport repairWorldDatabase(const fs::path& worldDir, const StorageOptions& options,
                                 const RecordCheck& checkRecord) {
  std::unique_ptr<WorldFolder> folder = WorldFolder::take(worldDir, WorldFolder::Purpose::kRepair);
  const fs::path dbDir = worldDir / "db";
  if (databaseLockedElsewhere(dbDir)) {
    throw worldInUseError(worldDir, "its database is locked", dbDir / "LOCK", kUnchanged);
  }
  finishInterruptedRepair(worldDir);
  if (databaseState(dbDir) == DatabaseState::kNone) {
    throw worldError(worldDir, "holds no database to repair", vellum::StatusCode::kNotFound);
  }
  // A file this process may not read, or a table of a compression it does not know, would read
  // as damage: refused first instead. The repaired tables keep the world's compression.
  leveldb::CompressionType compression = checkDatabaseFiles(worldDir, kUnchanged);
  leveldb::Options dbOptions = databaseOptions(options, compression);
  // Held for the whole repair: no process that locks only the database (as the game does) can
  // open it meanwhile.
  leveldb::FileLock* lock = nullptr;
  leveldb::Status locked = dbOptions.env->LockFile((dbDir / "LOCK").string(), &lock);
  if (!locked.ok()) {
    const std::string text = locked.ToString();
    if (statusCodeOf(locked) == vellum::StatusCode::kPermissionDenied) {
      throw worldError(worldDir,
                       "its database folder cannot be written by this user (" + text +
                           "), and repair locks it and writes beside it; run as the world's "
                           "owner" +
                           kUnchanged,
                       vellum::StatusCode::kPermissionDenied);
    }
    throw worldInUseError(worldDir, "its database is locked", dbDir / "LOCK",
                          ": " + text + kUnchanged);
  }
  struct Unlock {
    leveldb::Env* env;
    leveldb::FileLock* lock;
    ~Unlock() { env->UnlockFile(lock); }
  } unlock{dbOptions.env, lock};

  const fs::path buildDir = worldDir / kBuildFolder;
  const std::string buildEnding = std::string(kUnchanged) +
                                  " (the unfinished repaired database in " + buildDir.string() +
                                  " is removed by the next repair)";
  RepairReport report;
  for (;;) {
    if (file_access::makeOwnerOnlyFolder(buildDir) != 0)
      failedOn(worldDir, "creating", buildDir, errno, kUnchanged);
    const int mark = file_access::createNew(buildDir / kBuildMark);
    if (mark < 0) failedOn(worldDir, "creating", buildDir / kBuildMark, errno, buildEnding);
    file_access::closeFile(mark);
    report = buildRepaired(worldDir, buildDir, dbOptions, checkRecord, buildEnding);
    // Tables whose index was damaged are not seen by the look before opening: zlib blocks
    // salvaged from them make the rebuilt tables zlib too.
    if (!report.salvage.zlibBlocks || dbOptions.compression != leveldb::kNoCompression) break;
    dbOptions.compression = leveldb::kZlibRawCompression;
    std::error_code error;
    fs::remove_all(buildDir, error);
    if (error) failedOn(worldDir, "removing", buildDir, error.value(), buildEnding);
  }
  syncBuiltDatabase(worldDir, buildDir, buildEnding);

  const fs::path old = swapIn(worldDir, buildDir, dbDir);
  const std::string swapped = "; the repaired database is in place in " + dbDir.string() +
                              ", the database as it was in " + old.string();
  removeMark(worldDir, dbDir, swapped);
  report.keptDatabase = keepInLost(worldDir, old, swapped);
  folder->keepToOwner();
  return report;
}
