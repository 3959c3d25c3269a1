#include "table_files.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "crc32c.h"
#include "file_access.h"
#include "table_format.h"

namespace {

namespace fs = std::filesystem;

// Block compression types of a table: 0 none and 1 Snappy are LevelDB's own; 2 (zlib stream)
// and 4 (raw deflate) the game's.
constexpr unsigned kZlibBlock = 2;
constexpr unsigned kRawDeflateBlock = 4;
// The first data blocks are read at once when they span at most this (a table of small records;
// one whose blocks each hold a 64 KiB map record has them read one by one, fewer bytes).
constexpr std::uint64_t kLargestDataSpanBytes = std::uint64_t{64} << 10;
// An index block larger than this is not read whole (a real one is a few KiB per MiB of table).
constexpr std::uint64_t kLargestIndexBytes = std::uint64_t{64} << 20;

// A table file read at offsets (pread): the file's last kTailBytes are read at once when it opens,
// which holds the footer and, in a real table, its index and metaindex blocks, so that most
// tables are judged from one read.
class TableFile {
 public:
  explicit TableFile(const fs::path& path) {
    const file_access::RegularFile file = file_access::openRegularFile(path);
    descriptor_ = file.descriptor;
    if (!file.ok()) return;
    size_ = file.status.size;
    tailOffset_ = size_ > kTailBytes ? size_ - kTailBytes : 0;
    if (std::optional<std::string> tail = readFromFile(tailOffset_, size_ - tailOffset_)) {
      tail_ = std::move(*tail);
    } else {
      size_ = 0;
    }
  }

  ~TableFile() {
    if (descriptor_ >= 0) file_access::closeFile(descriptor_);
  }

  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // count bytes from offset, or nothing when the file does not hold them.
  std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) {
    if (offset > size_ || count > size_ - offset) return std::nullopt;
    if (offset >= tailOffset_) return tail_.substr(offset - tailOffset_, count);
    if (offset >= keptOffset_ && offset + count <= keptOffset_ + kept_.size()) {
      return kept_.substr(offset - keptOffset_, count);
    }
    return readFromFile(offset, count);
  }

  // Reads the count bytes from offset at once, for the reads inside them that follow: one read
  // instead of one each. Does nothing when the file does not hold them.
  void keep(std::uint64_t offset, std::uint64_t count) {
    if (offset > size_ || count > size_ - offset) return;
    if (std::optional<std::string> bytes = readFromFile(offset, count)) {
      keptOffset_ = offset;
      kept_ = std::move(*bytes);
    }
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
  static constexpr std::uint64_t kTailBytes = std::uint64_t{64} * 1024;

  std::optional<std::string> readFromFile(std::uint64_t offset, std::uint64_t count) const {
    if (descriptor_ < 0) return std::nullopt;
    std::string bytes(count, '\0');
    if (file_access::readUpToAt(descriptor_, bytes.data(), bytes.size(), offset) != count) {
      return std::nullopt;
    }
    return bytes;
  }

  int descriptor_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t tailOffset_ = 0;
  std::string tail_;
  std::uint64_t keptOffset_ = 0;
  std::string kept_;
};

bool isZlib(unsigned type) { return type == kZlibBlock || type == kRawDeflateBlock; }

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

// The compressed block types of the table at path: its first zlib type and its first unknown one.
struct BlockTypes {
  std::optional<unsigned> zlib;
  std::optional<unsigned> unknown;
};

// The block types of the table at path, as far as its first dataBlocksLookedAt data blocks show
// them; a zlib block counts only while zlibKnown is false (no other table showed one yet).
BlockTypes compressedBlockTypes(const fs::path& path, std::size_t dataBlocksLookedAt,
                                const std::atomic<bool>& zlibKnown) {
  BlockTypes found;
  TableFile table(path);
  std::optional<std::string> footer = readFooter(table);
  if (!footer) return found;
  std::size_t position = 0;
  std::optional<BlockHandle> metaindex = readHandle(*footer, &position);
  std::optional<BlockHandle> index = metaindex ? readHandle(*footer, &position) : std::nullopt;
  if (!index) return found;
  // A compressed type counts only in a block whose checksum matches it; otherwise the type byte
  // is damage, which LevelDB reports (and repair drops) as such.
  // Once zlib is known (here or in another table), a zlib block needs no checksum read: only
  // an unknown type can still change the verdict.
  auto note = [&](const BlockHandle& block) {
    std::optional<unsigned> type = table.blockType(block);
    if (!type || *type <= 1) return;
    const bool zlib = isZlib(*type);
    std::optional<unsigned>& slot = zlib ? found.zlib : found.unknown;
    if (slot || (zlib && zlibKnown) || !table.checksumMatches(block)) return;
    slot = type;
  };
  note(*metaindex);
  note(*index);
  // The index names the data blocks: read as it is, or inflated when the writer compressed it
  // with zlib (a Snappy index, which this look does not decode, leaves the data blocks unseen).
  const std::optional<unsigned> indexType = table.blockType(*index);
  if (!indexType || index->size > kLargestIndexBytes) return found;
  if (*indexType != 0 && !(isZlib(*indexType) && table.checksumMatches(*index))) return found;
  std::optional<std::string> indexBytes = table.read(index->offset, index->size);
  if (indexBytes && *indexType != 0) {
    indexBytes = inflateTableBlock(*indexBytes, *indexType, kLargestIndexBytes);
  }
  if (!indexBytes) return found;
  std::vector<BlockHandle> blocks = dataBlocks(*indexBytes);
  if (blocks.size() > dataBlocksLookedAt) blocks.resize(dataBlocksLookedAt);
  // The first data blocks lie one after another at the start of the file: one read of them all
  // where they are not too many bytes (a block holds a map record or several).
  if (!blocks.empty()) {
    std::uint64_t end = 0;
    for (const BlockHandle& block : blocks) {
      end = std::max(end, block.offset + block.size + kTrailerBytes);
    }
    const std::uint64_t start = blocks.front().offset;
    if (end > start && end - start <= kLargestDataSpanBytes) table.keep(start, end - start);
  }
  for (const BlockHandle& block : blocks) {
    if (found.zlib && found.unknown) break;
    note(block);
  }
  return found;
}

}  // namespace

std::optional<std::string> inflateTableBlock(std::string_view contents, unsigned type,
                                             std::uint64_t limit) {
  z_stream stream{};
  if (inflateInit2(&stream, type == kRawDeflateBlock ? -MAX_WBITS : MAX_WBITS) != Z_OK) {
    return std::nullopt;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contents.data()));
  stream.avail_in = static_cast<uInt>(contents.size());
  std::string inflated;
  int result = Z_OK;
  while (result == Z_OK && inflated.size() < limit) {
    char chunk[16384];
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    inflated.append(chunk, sizeof chunk - stream.avail_out);
  }
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && inflated.size() <= limit;
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return inflated;
}

TableCompression lookAtTableCompression(const fs::path& dbDir, std::size_t dataBlocks) {
  std::vector<fs::path> tables;
  std::error_code error;
  for (fs::directory_iterator entry(dbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string extension = entry->path().extension().string();
    if (extension == ".ldb" || extension == ".sst") tables.push_back(entry->path());
  }
  // In key order of file names, so that the table named in a message is the same every time.
  std::sort(tables.begin(), tables.end());
  // A world of 300,000 maps has thousands of tables, most of them not in the page cache when
  // it opens: a few threads keep several reads in flight, so that the look costs a fraction of
  // what one after the other would.
  constexpr std::size_t kTablesPerThread = 64;
  constexpr std::size_t kMostThreads = 8;
  const std::size_t threads = std::min(kMostThreads, tables.size() / kTablesPerThread + 1);
  std::vector<BlockTypes> types(tables.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> unknownFound{false};
  std::atomic<bool> zlibFound{false};
  auto look = [&] {
    for (std::size_t at = next++; at < tables.size() && !unknownFound; at = next++) {
      types[at] = compressedBlockTypes(tables[at], dataBlocks, zlibFound);
      if (types[at].unknown) unknownFound = true;
      if (types[at].zlib) zlibFound = true;
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < threads; ++i) {
      try {
        helpers.emplace_back(look);
      } catch (const std::system_error&) {
        break;  // the tables left are looked at by this thread
      }
    }
    look();
  }
  // The table named is the first, in name order, whose zlib block a checksum confirmed.
  TableCompression compression;
  for (std::size_t at = 0; at < tables.size(); ++at) {
    if (types[at].zlib && !compression.zlib) {
      compression.zlib = TableBlockType{tables[at], *types[at].zlib};
    }
    if (types[at].unknown && !compression.unknown) {
      compression.unknown = TableBlockType{tables[at], *types[at].unknown};
    }
  }
  return compression;
}

std::string unknownCompressionReason(const TableBlockType& table) {
  return "its tables (" + table.file.filename().string() +
         ", for one) are compressed in a way this LevelDB does not know (block type " +
         std::to_string(table.blockType) +
         "), and it reads only uncompressed, Snappy and zlib tables";
}

bool tableFooterIsDamaged(const fs::path& path) {
  TableFile table(path);
  return !readFooter(table);
}
