#include "storage_errors.h"

#include <leveldb/status.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "database_files.h"
#include "mc/level_storage.h"

namespace {

// Block compression types of a table: 0 none and 1 Snappy are LevelDB's own; 2 (zlib) and 4
// (raw deflate) are the game's.
constexpr unsigned char kZlibBlock = 2;
constexpr unsigned char kRawDeflateBlock = 4;
constexpr std::size_t kFooterBytes = 48;  // two block handles (padded) and an 8-byte magic
constexpr std::uint64_t kTableMagic = 0xdb4775248b80fb57ULL;

// Reads a varint64 from bytes at *position; nothing when it runs off the end.
std::optional<std::uint64_t> readVarint(const std::array<char, kFooterBytes>& bytes,
                                        std::size_t* position) {
  std::uint64_t value = 0;
  for (int shift = 0; shift <= 63 && *position < bytes.size(); shift += 7) {
    auto byte = static_cast<unsigned char>(bytes[(*position)++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// The compression type of the index block of the table file at path, from its footer.
std::optional<unsigned char> indexBlockType(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.seekg(0, std::ios::end)) return std::nullopt;
  auto size = static_cast<std::uint64_t>(in.tellg());
  if (size < kFooterBytes) return std::nullopt;
  std::array<char, kFooterBytes> footer{};
  in.seekg(static_cast<std::streamoff>(size - kFooterBytes));
  if (!in.read(footer.data(), footer.size())) return std::nullopt;
  std::uint64_t magic = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    magic |= static_cast<std::uint64_t>(static_cast<unsigned char>(footer[40 + i])) << (8 * i);
  }
  if (magic != kTableMagic) return std::nullopt;
  std::size_t position = 0;
  // The metaindex handle comes first, then the index block's offset and size.
  for (int skipped = 0; skipped < 2; ++skipped) {
    if (!readVarint(footer, &position)) return std::nullopt;
  }
  std::optional<std::uint64_t> offset = readVarint(footer, &position);
  std::optional<std::uint64_t> length = readVarint(footer, &position);
  if (!offset || !length || *offset + *length >= size) return std::nullopt;
  char type = 0;
  in.seekg(static_cast<std::streamoff>(*offset + *length));
  if (!in.get(type)) return std::nullopt;
  return static_cast<unsigned char>(type);
}

}  // namespace

bool tablesUseZlib(const std::filesystem::path& dbDir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dbDir, error)) {
    std::string extension = entry.path().extension().string();
    if (extension != ".ldb" && extension != ".sst") continue;
    std::optional<unsigned char> type = indexBlockType(entry.path());
    if (type == kZlibBlock || type == kRawDeflateBlock) return true;
  }
  return false;
}

void raiseStorageError(const std::filesystem::path& worldDir, std::string_view operation,
                       const leveldb::Status& status) {
  std::string text = status.ToString();
  if (status.IsCorruption() && text.find("bad block type") != std::string::npos &&
      tablesUseZlib(worldDir / "db")) {
    throw StorageError("world " + worldDir.string() + ": " + std::string(operation) +
                       " failed: its tables are compressed with zlib, as the game's own LevelDB "
                       "writes them, and this LevelDB reads only uncompressed and Snappy tables; "
                       "the world was not changed");
  }
  std::string message =
      "world " + worldDir.string() + ": " + std::string(operation) + " failed: " + text;
  if (status.IsCorruption()) message += "; " + repairAdvice(worldDir);
  throw StorageError(message);
}
