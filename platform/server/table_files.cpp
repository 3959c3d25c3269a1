#include "table_files.h"

#include <cstdint>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "crc32c.h"

namespace {

namespace fs = std::filesystem;

// Block compression types of a table: 0 none and 1 Snappy are LevelDB's own; 2 (zlib) and 4
// (raw deflate) are the game's.
constexpr unsigned kZlibBlock = 2;
constexpr unsigned kRawDeflateBlock = 4;
constexpr std::uint64_t kFooterBytes = 48;  // two block handles (padded) and an 8-byte magic
constexpr std::uint64_t kTableMagic = 0xdb4775248b80fb57ULL;
constexpr std::uint64_t kTrailerBytes = 5;  // a block's type byte and its checksum
// How many data blocks of each table have their type looked at: the game's LevelDB compresses
// every block that compression makes smaller by an eighth, which holds for the first few of
// any real table, and looking at all of them would read a large world's every block.
constexpr std::size_t kDataBlocksLookedAt = 8;
// An index block larger than this is not read whole (a real one is a few KiB per MiB of table).
constexpr std::uint64_t kLargestIndexBytes = std::uint64_t{64} << 20;

struct BlockHandle {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Reads a varint from bytes at *position; nothing when it runs off the end or is too long.
std::optional<std::uint64_t> readVarint(std::string_view bytes, std::size_t* position) {
  std::uint64_t value = 0;
  for (int shift = 0; shift <= 63 && *position < bytes.size(); shift += 7) {
    auto byte = static_cast<unsigned char>(bytes[(*position)++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

std::optional<BlockHandle> readHandle(std::string_view bytes, std::size_t* position) {
  std::optional<std::uint64_t> offset = readVarint(bytes, position);
  std::optional<std::uint64_t> size = offset ? readVarint(bytes, position) : std::nullopt;
  if (!size) return std::nullopt;
  return BlockHandle{*offset, *size};
}

class TableFile {
 public:
  explicit TableFile(const fs::path& path) : in_(path, std::ios::binary) {
    std::error_code error;
    size_ = fs::file_size(path, error);
    if (error) size_ = 0;
  }

  // count bytes from offset, or nothing when the file does not hold them.
  std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) {
    if (!in_ || offset > size_ || count > size_ - offset) return std::nullopt;
    std::string bytes(count, '\0');
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_.read(bytes.data(), static_cast<std::streamsize>(count))) return std::nullopt;
    return bytes;
  }

  // The type byte that follows block's contents.
  std::optional<unsigned> blockType(const BlockHandle& block) {
    if (block.offset > size_ || block.size > size_ - block.offset) return std::nullopt;
    std::optional<std::string> type = read(block.offset + block.size, 1);
    if (!type) return std::nullopt;
    return static_cast<unsigned char>((*type)[0]);
  }

  // True when block's stored checksum matches its contents and type byte: its type is what was
  // written, not a damaged byte.
  bool checksumMatches(const BlockHandle& block) {
    if (block.offset > size_ || block.size > size_ - block.offset) return false;
    std::optional<std::string> bytes = read(block.offset, block.size + kTrailerBytes);
    if (!bytes) return false;
    std::string_view contents(*bytes);
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      stored |= static_cast<std::uint32_t>(static_cast<unsigned char>((*bytes)[block.size + 1 + i]))
                << (8 * i);
    }
    return maskedCrc(crc32c(contents.substr(0, block.size + 1))) == stored;
  }

  [[nodiscard]] std::uint64_t size() const { return size_; }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

bool isForeign(unsigned type) { return type > 1; }

// The data blocks an uncompressed index block names: its entries' values are block handles.
std::vector<BlockHandle> dataBlocks(std::string_view index) {
  std::vector<BlockHandle> blocks;
  if (index.size() < 4) return blocks;
  std::uint32_t restarts = 0;
  for (int i = 0; i < 4; ++i) {
    restarts |= static_cast<std::uint32_t>(static_cast<unsigned char>(index[index.size() - 4 + i]))
                << (8 * i);
  }
  if ((std::uint64_t{restarts} + 1) * 4 > index.size()) return blocks;
  std::size_t end = index.size() - (std::size_t{restarts} + 1) * 4;
  std::size_t position = 0;
  while (position < end) {
    std::optional<std::uint64_t> shared = readVarint(index, &position);
    std::optional<std::uint64_t> unshared = shared ? readVarint(index, &position) : std::nullopt;
    std::optional<std::uint64_t> valueBytes =
        unshared ? readVarint(index, &position) : std::nullopt;
    if (!valueBytes || *unshared > end - position) break;
    position += *unshared;
    if (*valueBytes > end - position) break;
    std::string_view value = index.substr(position, *valueBytes);
    position += *valueBytes;
    std::size_t at = 0;
    std::optional<BlockHandle> handle = readHandle(value, &at);
    if (!handle) break;
    blocks.push_back(*handle);
  }
  return blocks;
}

std::optional<std::string> readFooter(TableFile& table) {
  if (table.size() < kFooterBytes) return std::nullopt;
  std::optional<std::string> footer = table.read(table.size() - kFooterBytes, kFooterBytes);
  if (!footer) return std::nullopt;
  std::uint64_t magic = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    magic |= static_cast<std::uint64_t>(static_cast<unsigned char>((*footer)[40 + i])) << (8 * i);
  }
  if (magic != kTableMagic) return std::nullopt;
  return footer;
}

// The first foreign block type of the table at path, or nothing.
std::optional<unsigned> foreignBlockType(const fs::path& path) {
  TableFile table(path);
  std::optional<std::string> footer = readFooter(table);
  if (!footer) return std::nullopt;
  std::size_t position = 0;
  std::optional<BlockHandle> metaindex = readHandle(*footer, &position);
  std::optional<BlockHandle> index = metaindex ? readHandle(*footer, &position) : std::nullopt;
  if (!index) return std::nullopt;
  // A foreign type counts only in a block whose checksum matches it; otherwise the type byte
  // is damage, which LevelDB reports (and repair drops) as such.
  auto foreignType = [&](const BlockHandle& block) -> std::optional<unsigned> {
    std::optional<unsigned> type = table.blockType(block);
    if (type && isForeign(*type) && table.checksumMatches(block)) return type;
    return std::nullopt;
  };
  for (const BlockHandle& block : {*metaindex, *index}) {
    if (std::optional<unsigned> type = foreignType(block)) return type;
  }
  // An index block the game's LevelDB left uncompressed (compression did not pay) still names
  // data blocks that it compressed.
  if (table.blockType(*index) != 0u || index->size > kLargestIndexBytes) return std::nullopt;
  std::optional<std::string> indexBytes = table.read(index->offset, index->size);
  if (!indexBytes) return std::nullopt;
  std::vector<BlockHandle> blocks = dataBlocks(*indexBytes);
  if (blocks.size() > kDataBlocksLookedAt) blocks.resize(kDataBlocksLookedAt);
  for (const BlockHandle& block : blocks) {
    if (std::optional<unsigned> type = foreignType(block)) return type;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ForeignTable> findForeignCompression(const fs::path& dbDir) {
  std::error_code error;
  for (fs::directory_iterator entry(dbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string extension = entry->path().extension().string();
    if (extension != ".ldb" && extension != ".sst") continue;
    if (std::optional<unsigned> type = foreignBlockType(entry->path())) {
      return ForeignTable{entry->path(), *type};
    }
  }
  return std::nullopt;
}

std::string foreignCompressionReason(const ForeignTable& table) {
  std::string how = table.blockType == kZlibBlock || table.blockType == kRawDeflateBlock
                        ? "compressed with zlib, as the game's own LevelDB writes them"
                        : "compressed in a way this LevelDB does not know (block type " +
                              std::to_string(table.blockType) + ")";
  return "its tables (" + table.file.filename().string() + ", for one) are " + how +
         ", and this LevelDB reads only uncompressed and Snappy tables";
}

bool tableFooterIsDamaged(const fs::path& path) {
  TableFile table(path);
  return !readFooter(table);
}
