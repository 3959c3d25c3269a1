#include "storage_errors.h"

#include <leveldb/status.h>

#include <optional>
#include <string>

#include "database_files.h"
#include "leveldb_status.h"
#include "table_files.h"

namespace {

// The table file of worldDir's database that a LevelDB error names, when that table's footer is
// damaged (LevelDB reports a table cut short as an I/O error: a read past its end).
std::optional<std::filesystem::path> damagedTableNamedIn(const std::filesystem::path& worldDir,
                                                         const leveldb::Status& status) {
  std::optional<std::string> name = tableNamedIn(status);
  if (!name) return std::nullopt;
  std::filesystem::path table = worldDir / "db" / *name;
  std::error_code error;
  if (std::filesystem::is_regular_file(table, error) && tableFooterIsDamaged(table)) return table;
  return std::nullopt;
}

}  // namespace

void raiseStorageError(const std::filesystem::path& worldDir, std::string_view operation,
                       const leveldb::Status& status) {
  if (isUnknownBlockType(status)) {
    // The look before opening reads only the first blocks of each table: this one reads them all.
    if (std::optional<TableBlockType> unknown =
            lookAtTableCompression(worldDir / "db", kEveryDataBlock).unknown) {
      throw worldError(worldDir,
                       std::string(operation) + " failed: " + unknownCompressionReason(*unknown),
                       vellum::StatusCode::kUnsupported);
    }
  }
  vellum::StatusCode code = statusCodeOf(status);
  std::string message = std::string(operation) + " failed: " + status.ToString();
  if (std::optional<std::filesystem::path> table = damagedTableNamedIn(worldDir, status)) {
    message += "; the table " + table->filename().string() + " is cut short or damaged at its end";
    code = vellum::StatusCode::kCorruption;
  }
  if (code == vellum::StatusCode::kCorruption) message += "; " + repairAdvice(worldDir);
  throw worldError(worldDir, message, code);
}
