#pragma once

#include <filesystem>
#include <string_view>

namespace leveldb {
class Status;
}  // namespace leveldb

// Throws StorageError for a failed LevelDB operation on the world at worldDir: the world, the
// operation and LevelDB's message. A table LevelDB cannot decode because the game's own LevelDB
// compressed it with zlib gets a message that says so, instead of LevelDB's "bad block type"; any
// other damage found (a corruption) gets the command that repairs the world.
[[noreturn]] void raiseStorageError(const std::filesystem::path& worldDir,
                                    std::string_view operation, const leveldb::Status& status);
