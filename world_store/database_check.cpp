/*
 * Screens a world's db folder in three looks, each of which throws on what it finds, and derives
 * the compression of new tables from the last.
 */
#include "database_check.h"

#include <optional>
#include <string>

#include "database_files.h"
#include "table_files.h"
#include "world_errors.h"

leveldb::CompressionType checkDatabaseFiles(const std::filesystem::path& worldDir,
                                            std::string_view refusalEnding) {
  const std::filesystem::path dbDir = worldDir / "db";
  // Comes first so that a FIFO, device or folder under a database name is refused for what it is,
  // before the later looks reach the files.
  if (std::optional<std::string> irregular = irregularDatabaseFile(dbDir)) {
    throw worldError(worldDir,
                     "its database file " + *irregular +
                         ", so it is not read; remove it or restore the file" +
                         std::string(refusalEnding),
                     vellum::StatusCode::kInvalidArgument);
  }
  if (std::optional<std::filesystem::path> file = unreadableDatabaseFile(dbDir)) {
    throw worldError(worldDir,
                     "its database file " + file->filename().string() +
                         " cannot be read: permission denied (run as the world's "
                         "owner, or give this user read access)" +
                         std::string(refusalEnding),
                     vellum::StatusCode::kPermissionDenied);
  }
  TableCompression compression = lookAtTableCompression(dbDir);
  // Tested before zlib: a folder with both zlib blocks and an unknown type is refused, not opened
  // as zlib.
  if (compression.unknown) {
    throw worldError(worldDir,
                     unknownCompressionReason(*compression.unknown) + std::string(refusalEnding),
                     vellum::StatusCode::kUnsupported);
  }
  return compression.zlib ? leveldb::kZlibRawCompression : leveldb::kNoCompression;
}
