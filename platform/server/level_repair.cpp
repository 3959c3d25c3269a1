#include <leveldb/db.h>
#include <leveldb/env.h>

#include "database_files.h"
#include "mc/level_storage.h"

void LevelStorage::repair(const std::filesystem::path& worldDir, const StorageOptions& options) {
  const std::filesystem::path dbDir = worldDir / "db";
  if (databaseState(dbDir) == DatabaseState::kNone) {
    throw StorageError("world " + worldDir.string() + ": holds no database to repair");
  }
  leveldb::Options dbOptions = databaseOptions(options);
  // A repair that met a damaged block drops that block's records and keeps the rest.
  dbOptions.paranoid_checks = false;
  // LevelDB's repair does not take the database's lock itself: held here, no process can have
  // the world open while it is rebuilt.
  leveldb::FileLock* lock = nullptr;
  leveldb::Status status = dbOptions.env->LockFile((dbDir / "LOCK").string(), &lock);
  if (!status.ok()) {
    throw StorageError(
        "world " + worldDir.string() +
        " is in use by another process (its database is locked): " + status.ToString());
  }
  status = leveldb::RepairDB(dbDir.string(), dbOptions);
  dbOptions.env->UnlockFile(lock);
  if (!status.ok()) {
    throw StorageError("world " + worldDir.string() + ": repair failed: " + status.ToString());
  }
  keepToOwner(worldDir);
  keepToOwner(dbDir);
}
