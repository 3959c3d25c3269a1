#include "database_open.h"

#include <leveldb/db.h>
#include <leveldb/options.h>

#include <string>

#include "database_check.h"
#include "database_files.h"
#include "database_repair.h"
#include "key_layout_conversion.h"
#include "layout_probe.h"
#include "leveldb_status.h"
#include "shadow_read.h"
#include "storage_errors.h"
#include "world_folder.h"

OpenedWorld openWorldDatabase(const std::filesystem::path& worldDir,
                              const StorageOptions& options) {
  OpenedWorld opened;
  opened.folder = WorldFolder::take(
      worldDir, options.mayCreate ? WorldFolder::Purpose::kOpen : WorldFolder::Purpose::kRead);
  std::filesystem::path dbDir = worldDir / "db";
  if (repairLeftNoDatabase(worldDir)) {
    throw worldError(worldDir,
                     "a repair was stopped while it put the repaired database in place, "
                     "and db/ is not there; the world was not changed; " +
                         repairAdvice(worldDir) + " finishes it");
  }
  if (databaseLockedElsewhere(dbDir)) {
    throw worldInUseError(worldDir, "its database is locked", dbDir / "LOCK",
                          "; the world was not changed");
  }
  DatabaseState state = databaseState(dbDir);
  if (state == DatabaseState::kLostItsCurrentFile) {
    throw worldError(worldDir,
                     "its database has " + lostCurrentContents(dbDir) +
                         " but no CURRENT file (damaged or copied in part), so it does "
                         "not open; the world was not changed; " +
                         repairAdvice(worldDir),
                     vellum::StatusCode::kCorruption);
  }
  if (state == DatabaseState::kNone && !options.mayCreate) {
    throw worldError(worldDir,
                     "holds no world (no database in db/); nothing was created (only "
                     "commands that store something make a new world)",
                     vellum::StatusCode::kNotFound);
  }
  const leveldb::CompressionType compression =
      checkDatabaseFiles(worldDir, "; the world was not changed");

  leveldb::Options dbOptions = databaseOptions(options, compression);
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
  // LevelDB writes as it opens (the log's records into a table, a new manifest): on a full disk a
  // command that only reads opens the world once more, with those writes kept off it.
  if (!status.ok() && options.readsOnly && statusCodeOf(status) == vellum::StatusCode::kNoSpace &&
      state == DatabaseState::kPresent) {
    opened.shadow = ShadowedRead::make(worldDir, dbOptions.env);
    leveldb::Options shadowOptions = dbOptions;
    shadowOptions.env = opened.shadow->env();
    shadowOptions.info_log = nullptr;
    status = leveldb::DB::Open(shadowOptions, dbDir.string(), &rawDb);
  }
  if (!status.ok()) {
    if (statusCodeOf(status) == vellum::StatusCode::kInUse) {
      throw worldInUseError(worldDir, "its database is locked", dbDir / "LOCK");
    }
    raiseStorageError(worldDir, "opening the database", status);
  }
  opened.db.reset(rawDb);
  opened.convertedKeys =
      convertCategoryPrefixedKeys(*opened.db, worldDir, options.conversionLimitBytes);
  if (!opened.shadow) opened.folder->keepToOwner();
  opened.compression =
      compression == leveldb::kNoCompression ? WorldCompression::kNone : WorldCompression::kZlib;
  return opened;
}
