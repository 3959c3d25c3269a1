#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// A table file and a block type found in it.
struct TableBlockType {
  std::filesystem::path file;
  unsigned blockType = 0;
};

// How the tables of a database are compressed, as far as their blocks were looked at.
struct TableCompression {
  // A table with blocks of the game's zlib types (2 zlib stream, 4 raw deflate), if any.
  std::optional<TableBlockType> zlib;
  // A table with a block of a type this LevelDB cannot read (not 0, 1, 2 or 4), if any.
  std::optional<TableBlockType> unknown;
};

// How many data blocks of each table the look reads by default: a compressing writer compresses
// the first blocks of any real table, and reading them all would read a large world's every block.
inline constexpr std::size_t kDataBlocksLookedAt = 8;
inline constexpr std::size_t kEveryDataBlock = std::numeric_limits<std::size_t>::max();

// Looks, without writing anything, at every table file of the database in dbDir: the type of its
// metaindex and index blocks and of its first dataBlocks data blocks. Only a type byte whose
// block checksum matches counts; a table whose footer or index cannot be read is not judged here
// (that is damage, which LevelDB reports when it reads the block and repair drops).
TableCompression lookAtTableCompression(const std::filesystem::path& dbDir,
                                        std::size_t dataBlocks = kDataBlocksLookedAt);

// The reason a world holding table, of a block type this LevelDB cannot read, cannot be used.
std::string unknownCompressionReason(const TableBlockType& table);

// True when the table file at path does not end in a table footer (cut short, or its last bytes
// damaged), so that LevelDB cannot read it at all.
bool tableFooterIsDamaged(const std::filesystem::path& path);

// The contents of a table block of one of the game's zlib types (2 a zlib stream, 4 raw deflate),
// inflated; nothing when they do not inflate whole or inflate to more than limit bytes.
std::optional<std::string> inflateTableBlock(std::string_view contents, unsigned type,
                                             std::uint64_t limit);
