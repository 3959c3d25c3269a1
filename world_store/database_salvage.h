#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One record read back from a database file: a key with the sequence number LevelDB gave its
// write, and its value, or a deletion.
struct SalvagedEntry {
  std::string_view key;
  std::uint64_t sequence = 0;
  bool deleted = false;
  std::string_view value;  // empty for a deletion
};

// What a salvage read, and what it could not.
struct SalvageReport {
  std::size_t tables = 0;
  std::size_t logs = 0;
  std::size_t salvagedBlocks = 0;  // table data blocks whose checksum matched
  std::size_t lostBlocks = 0;      // data blocks an intact index names whose checksum failed
  // Tables whose footer or index was damaged, or which were cut short, read by scanning their
  // blocks from the start instead.
  std::vector<std::string> scannedTables;
  // Bytes of tables in which no further block could be found (after damage, or cut short).
  std::uint64_t lostTableBytes = 0;
  std::size_t logRecords = 0;   // log records whose checksum matched
  std::size_t damagedLogs = 0;  // logs holding a record whose checksum failed
  bool zlibBlocks = false;      // a salvaged block was of one of the game's zlib types
};

// Reads, writing nothing, every table and log in the database folder dbDir (not its lost/
// folder) and hands each record of every table data block and every log record whose checksum
// matches to onEntry, file by file. A table is read through its index when its footer and
// index are intact; otherwise its blocks are found by scanning from the start of the file,
// each recognised by its own checksum, up to the first damaged one or the table's metadata.
// Damage (a checksum that fails) is counted in the report, never handed on. Throws StorageError
// naming the world and the file when a file cannot be listed or read (an I/O error is not
// damage: nothing is taken for lost because the disk failed once), or is not a regular file.
SalvageReport salvageDatabase(const std::filesystem::path& dbDir,
                              const std::function<void(const SalvagedEntry&)>& onEntry);

// The database files a salvage reads, in the order it reads them: tables by number, then logs
// by number (newer writes last). Throws as salvageDatabase does.
std::vector<std::filesystem::path> salvageableFiles(const std::filesystem::path& dbDir);
