#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Makes every log file of the database in dbDir hold only records whose checksums match, as
// LevelDB's own recovery reads them: a record that fails its checksum or its length is dropped
// with the rest of its 32 KiB block, and so is a record whose fragments do not all arrive. A log
// with nothing to drop is left as it is; any other is kept in dbDir/lost/<name>.damaged and
// replaced by a log of its good records, in order (a killed repair leaves the one or the other).
// (LevelDB's RepairDB reads logs without checking their checksums, so that a damaged record would
// become wrong contents or keys.) Returns how many logs were replaced. Throws StorageError naming
// the file when one cannot be read or written.
std::size_t dropDamagedLogRecords(const std::filesystem::path& dbDir);

// The records of a LevelDB log file's bytes (also a manifest's, which has the same format), in
// order, without checking their checksums: for a quick look, not for trusting what they hold.
std::vector<std::string> logRecords(std::string_view log);

// The records of a LevelDB log file's bytes whose checksums match, as LevelDB's own recovery
// reads them (see dropDamagedLogRecords), and whether any record was dropped.
struct CheckedLogRecords {
  std::vector<std::string> records;
  bool droppedAny = false;
};
CheckedLogRecords checkedLogRecords(std::string_view log);
