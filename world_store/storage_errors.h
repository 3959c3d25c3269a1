#pragma once

#include <filesystem>
#include <string_view>

#include "world_errors.h"

namespace leveldb {
class Status;
}  // namespace leveldb

// Throws StorageError for a failed LevelDB operation on the world at worldDir: the world, the
// operation and LevelDB's message, with LevelDB's code (leveldb_status.h). A table of a block
// type this LevelDB does not know gets a message that names it (kUnsupported), instead of
// LevelDB's "bad block type"; any other damage found (kCorruption, also a table cut short, which
// LevelDB reports as an I/O error) gets the command that repairs the world.
[[noreturn]] void raiseStorageError(const std::filesystem::path& worldDir,
                                    std::string_view operation, const leveldb::Status& status);
