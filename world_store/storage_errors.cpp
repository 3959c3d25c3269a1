#include "storage_errors.h"

#include <leveldb/status.h>

#include <optional>
#include <string>

#include "database_files.h"
#include "file_access.h"
#include "table_files.h"

namespace {

// The table file of worldDir's database that a LevelDB error text names, when that table's
// footer is damaged (LevelDB reports a table cut short as an I/O error: a read past its end).
std::optional<std::filesystem::path> damagedTableNamedIn(const std::filesystem::path& worldDir,
                                                         const std::string& text) {
  for (const char* extension : {".ldb", ".sst"}) {
    std::size_t end = text.find(extension);
    if (end == std::string::npos) continue;
    std::size_t begin = text.find_last_of("/ ", end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::filesystem::path table =
        worldDir / "db" / text.substr(begin, end + std::string(extension).size() - begin);
    std::error_code error;
    if (std::filesystem::is_regular_file(table, error) && tableFooterIsDamaged(table)) return table;
  }
  return std::nullopt;
}

}  // namespace

StorageError worldError(const std::filesystem::path& worldDir, std::string_view what) {
  return StorageError("world " + worldDir.string() + ": " + std::string(what));
}

StorageError worldInUseError(const std::filesystem::path& worldDir, std::string_view lock,
                             const std::filesystem::path& lockedPath, std::string_view rest) {
  std::string holder;
  if (std::optional<file_access::LockHolder> found = file_access::lockHolder(lockedPath)) {
    holder = " by process " + std::to_string(found->processId);
    if (!found->program.empty()) holder += ", " + found->program;
  }
  return StorageError("world " + worldDir.string() + " is in use by another process (" +
                      std::string(lock) + holder + ")" + std::string(rest));
}

void raiseStorageError(const std::filesystem::path& worldDir, std::string_view operation,
                       const leveldb::Status& status) {
  std::string text = status.ToString();
  if (status.IsCorruption() && text.find("bad block type") != std::string::npos) {
    // The look before opening reads only the first blocks of each table: this one reads them all.
    if (std::optional<TableBlockType> unknown =
            lookAtTableCompression(worldDir / "db", kEveryDataBlock).unknown) {
      throw worldError(worldDir,
                       std::string(operation) + " failed: " + unknownCompressionReason(*unknown));
    }
  }
  std::string message = std::string(operation) + " failed: " + text;
  if (std::optional<std::filesystem::path> table = damagedTableNamedIn(worldDir, text)) {
    message += "; the table " + table->filename().string() + " is cut short or damaged at its end";
  }
  if (status.IsCorruption() || damagedTableNamedIn(worldDir, text)) {
    message += "; " + repairAdvice(worldDir);
  }
  throw worldError(worldDir, message);
}
