#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A table file whose blocks are compressed in a way this LevelDB cannot decode.
struct ForeignTable {
  std::filesystem::path file;
  unsigned blockType = 0;  // 2 zlib and 4 raw deflate (the game's), or another unknown type
};

// Looks, without writing anything, at every table file of the database in dbDir: the type of
// its metaindex and index blocks and of its first few data blocks. The first table with a block
// of a type other than 0 (none) and 1 (Snappy) whose checksum matches, or nothing. A table whose
// footer or index cannot be read, or a type byte that fails its checksum, is not judged here
// (that is damage, which LevelDB reports when it reads the block and repair drops).
std::optional<ForeignTable> findForeignCompression(const std::filesystem::path& dbDir);

// The reason a world holding the table foreign cannot be used, naming the table.
std::string foreignCompressionReason(const ForeignTable& table);

// True when the table file at path does not end in a table footer (cut short, or its last bytes
// damaged), so that LevelDB cannot read it at all.
bool tableFooterIsDamaged(const std::filesystem::path& path);
