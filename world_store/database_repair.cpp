#include "database_repair.h"

#include <leveldb/db.h>
#include <leveldb/env.h>

#include <optional>

#include "database_check.h"
#include "database_files.h"
#include "log_files.h"
#include "storage_errors.h"
#include "world_folder.h"

std::size_t repairWorldDatabase(const std::filesystem::path& worldDir,
                                const StorageOptions& options) {
  std::unique_ptr<WorldFolder> folder = WorldFolder::take(worldDir, WorldFolder::Purpose::kRepair);
  const std::filesystem::path dbDir = worldDir / "db";
  if (databaseState(dbDir) == DatabaseState::kNone) {
    throw worldError(worldDir, "holds no database to repair");
  }
  // RepairDB takes a table or log it cannot open or decode for a damaged one and moves it aside:
  // a file this process may not read, or a table of a compression it does not know, is refused
  // first instead. Repaired tables keep the world's compression.
  const leveldb::CompressionType compression =
      checkDatabaseFiles(worldDir, "; not repaired, the world was not changed");
  leveldb::Options dbOptions = databaseOptions(options, compression);
  // Every block of every table is checked as it is rebuilt: a damaged block's records are
  // dropped instead of copied into the new tables with fresh checksums.
  dbOptions.paranoid_checks = true;
  // LevelDB's repair does not take the database's lock itself: held here, no process that
  // locks only the database (as the game does) can have the world open while it is rebuilt.
  leveldb::FileLock* lock = nullptr;
  leveldb::Status status = dbOptions.env->LockFile((dbDir / "LOCK").string(), &lock);
  if (!status.ok()) {
    throw worldInUseError(worldDir, "its database is locked", ": " + status.ToString());
  }
  std::size_t damagedLogs = 0;
  try {
    damagedLogs = dropDamagedLogRecords(dbDir);
  } catch (...) {
    dbOptions.env->UnlockFile(lock);
    throw;
  }
  status = leveldb::RepairDB(dbDir.string(), dbOptions);
  dbOptions.env->UnlockFile(lock);
  if (!status.ok()) {
    throw worldError(worldDir, "repair failed: " + status.ToString());
  }
  folder->keepToOwner();
  return damagedLogs;
}
