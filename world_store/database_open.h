#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "storage_types.h"

namespace leveldb {
class DB;
}  // namespace leveldb

class ShadowedRead;
class WorldFolder;

// A world's database, open, with the folder held against every other opening.
struct OpenedWorld {
  std::unique_ptr<WorldFolder> folder;   // held until db is closed: destroy db first
  std::unique_ptr<ShadowedRead> shadow;  // when db was opened without writing to the world
  std::unique_ptr<leveldb::DB> db;
  WorldCompression compression = WorldCompression::kNone;
  std::size_t convertedKeys = 0;  // keys of the earlier layout brought to plain keys
};

// Opens the database of the world folder worldDir as LevelStorage::open (mc/level_storage.h)
// promises: the refusals decided from the world's files before LevelDB opens it, leaving every
// file and mode as it was, then the conversion of the earlier key layout. With options.readsOnly,
// a world whose disk is full is opened through a shadow (shadow_read.h). Throws StorageError.
OpenedWorld openWorldDatabase(const std::filesystem::path& worldDir, const StorageOptions& options);
