#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <leveldb/options.h>

#include "storage_types.h"

// What a world's database folder holds, as far as opening it needs to know.
enum class DatabaseState {
  kNone,                // no folder, or no table and no log in it: a new database may be made
  kLostItsCurrentFile,  // tables or logs, but no CURRENT file naming its manifest
  kPresent,             // a CURRENT file: a database to open as it is
};

// Looks at the files of the database folder dbDir without opening it.
DatabaseState databaseState(const std::filesystem::path& dbDir);

// True when another process holds the lock on dbDir/LOCK that LevelDB takes (a record lock), as
// the game or another LevelDB program does while the database is open. Looks without creating
// or locking anything: LevelDB's own opening rewrites its LOG file before it finds the lock taken.
bool databaseLockedElsewhere(const std::filesystem::path& dbDir);

// What a database folder in the state kLostItsCurrentFile holds: "tables", "a log" or "tables
// and a log".
std::string lostCurrentContents(const std::filesystem::path& dbDir);

// The sentence that tells a user how to repair the database of worldDir.
std::string repairAdvice(const std::filesystem::path& worldDir);

// The first file of the database folder dbDir (a table, a log, a manifest or CURRENT) that this
// process may not read (permission denied), or nothing.
std::optional<std::filesystem::path> unreadableDatabaseFile(const std::filesystem::path& dbDir);

// The first entry of dbDir under a name of LevelDB's (a table, a log, a manifest, CURRENT,
// LOCK or LOG) that is not a regular file, as "<name> is a FIFO" (a device, a socket, a folder,
// a broken link), or nothing; looked at without opening anything.
std::optional<std::string> irregularDatabaseFile(const std::filesystem::path& dbDir);

// The LevelDB options of a world's database (create_if_missing left off), its new tables
// compressed as compression says.
leveldb::Options databaseOptions(const StorageOptions& options,
                                 leveldb::CompressionType compression);
