#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "database_salvage.h"
#include "storage_types.h"

// What a repair did.
struct RepairReport {
  SalvageReport salvage;  // what was read from the database as it was
  std::size_t keys = 0;   // keys the repaired database holds
  // Records of the repaired database that the record check turned down (they were stored so).
  std::size_t undecodableRecords = 0;
  // Where the database as it was is kept, whole: <world>/db/lost/db-before-repair[-N].
  std::filesystem::path keptDatabase;
};

// False for a record that the world's own readers cannot use (a map record that does not decode).
using RecordCheck = std::function<bool(std::string_view key, std::string_view value)>;

// Rebuilds the database of the world folder worldDir as LevelStorage::repair (mc/level_storage.h)
// promises. Throws StorageError saying what is where.
RepairReport repairWorldDatabase(const std::filesystem::path& worldDir,
                                 const StorageOptions& options, const RecordCheck& checkRecord);

// Brings the database folder of worldDir back to one whole database after a repair that was
// stopped (killed, or a failure while it swapped the folders): the database as it was, or the
// repaired one, whichever was in place, with the other kept in db/lost. Does nothing when no
// repair left anything. Throws StorageError when a rename fails.
void finishInterruptedRepair(const std::filesystem::path& worldDir);

// True when worldDir holds a database folder moved aside by a repair that was stopped before
// it put a database back in place: the world must not be opened (it would look empty) until a
// repair finishes the job.
bool repairLeftNoDatabase(const std::filesystem::path& worldDir);
