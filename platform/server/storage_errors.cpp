/*
 * Turns a failed LevelDB status into a thrown StorageError, searching the world's table files for
 * foreign compression only when a corruption's text names a bad block type.
 */
#include "storage_errors.h"

#include <leveldb/status.h>

#include <optional>
#include <string>

#include "database_files.h"
#include "mc/level_storage.h"
#include "table_files.h"

void raiseStorageError(const std::filesystem::path& worldDir, std::string_view operation,
                       const leveldb::Status& status) {
  std::string text = status.ToString();
  if (status.IsCorruption() && text.find("bad block type") != std::string::npos) {
    // With no foreign table found, control falls through to LevelDB's own text plus the repair
    // advice.
    if (std::optional<ForeignTable> foreign = findForeignCompression(worldDir / "db")) {
      throw StorageError("world " + worldDir.string() + ": " + std::string(operation) +
                         " failed: " + foreignCompressionReason(*foreign));
    }
  }
  std::string message =
      "world " + worldDir.string() + ": " + std::string(operation) + " failed: " + text;
  if (status.IsCorruption()) message += "; " + repairAdvice(worldDir);
  throw StorageError(message);
}
