#pragma once

#include <filesystem>
#include <string_view>

#include <leveldb/options.h>

// Looks at the database files of the world at worldDir before LevelDB opens them, writing
// nothing, and answers how its new tables are compressed: raw deflate (as the game writes them)
// when its tables already hold zlib blocks, none otherwise (a new world, or one of plain or
// Snappy tables, stays readable by any LevelDB). Throws StorageError naming the file, the reason
// and then refusalEnding, for a database file this process may not read ("permission denied")
// and for tables of a block type this LevelDB cannot read.
leveldb::CompressionType checkDatabaseFiles(const std::filesystem::path& worldDir,
                                            std::string_view refusalEnding);
