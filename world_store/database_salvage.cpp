#include "database_salvage.h"

#if VELLUM_WITH_SNAPPY
#include <snappy.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "crc32c.h"
#include "file_access.h"
#include "log_files.h"
#include "table_files.h"
#include "table_format.h"
#include "world_errors.h"

namespace {

namespace fs = std::filesystem;

// No block of a real table inflates to more than this (a block holds a record or several).
constexpr std::uint64_t kLargestBlockBytes = std::uint64_t{256} << 20;
constexpr std::size_t kBatchHeaderBytes = 12;  // a write batch's sequence number and count

[[noreturn]] void fail(const fs::path& dbDir, const fs::path& file, const std::string& what) {
  throw worldError(dbDir.parent_path(), "repair cannot " + what + " " + file.string() +
                                            "; not repaired, the world was not changed");
}

// A varint-length-prefixed string of bytes at *position.
std::optional<std::string_view> readLengthPrefixed(std::string_view bytes, std::size_t* position) {
  std::optional<std::uint64_t> length = readVarint(bytes, position);
  if (!length || *length > bytes.size() - *position) return std::nullopt;
  std::string_view value = bytes.substr(*position, *length);
  *position += *length;
  return value;
}

// The whole file at path, read so that an I/O error is told from an end of file. Only a regular
// file is opened: a FIFO is never waited on.
std::string readWholeFile(const fs::path& dbDir, const fs::path& path) {
  const file_access::RegularFile file = file_access::openRegularFile(path);
  if (file.refusal == file_access::OpenRefusal::kDidNotOpen) {
    fail(dbDir, path, std::string("open (") + std::strerror(file.error) + ")");
  }
  if (!file.ok()) fail(dbDir, path, "read the non-regular file");
  std::string bytes(static_cast<std::size_t>(file.status.size), '\0');
  // Fewer bytes without an error: the file is shorter than it was a moment ago; what is there is
  // read.
  const std::size_t done = file_access::readUpToAt(file.descriptor, bytes.data(), bytes.size(), 0);
  const int error = errno;
  file_access::closeFile(file.descriptor);
  if (done < bytes.size() && error != 0) {
    fail(dbDir, path, std::string("read (") + std::strerror(error) + ")");
  }
  bytes.resize(done);
  return bytes;
}

class TableSalvage {
 public:
  TableSalvage(std::string_view table, SalvageReport& report,
               const std::function<void(const SalvagedEntry&)>& onEntry)
      : table_(table), report_(report), onEntry_(onEntry) {}

  // Reads the table through its index when footer and index are intact; answers false (having
  // handed on nothing) otherwise.
  bool readThroughIndex() {
    if (table_.size() < kFooterBytes) return false;
    std::string_view footer = table_.substr(table_.size() - kFooterBytes);
    if (littleEndian64(footer, 40) != kTableMagic) return false;
    std::size_t position = 0;
    std::optional<BlockHandle> metaindex = readHandle(footer, &position);
    std::optional<BlockHandle> index = metaindex ? readHandle(footer, &position) : std::nullopt;
    std::optional<std::string> indexBytes;
    if (index) indexBytes = checkedBlock(*index);
    std::vector<BlockHandle> blocks;
    if (!indexBytes || !blockHandles(*indexBytes, &blocks)) return false;
    for (const BlockHandle& block : blocks) {
      std::optional<std::string> contents = checkedBlock(block);
      if (contents && handEntries(*contents, /*check=*/false)) {
        ++report_.salvagedBlocks;
      } else {
        ++report_.lostBlocks;
      }
    }
    return true;
  }

  // Finds the table's data blocks one after another from the start of the file, each by the
  // checksum that follows it, and hands on their records; stops at the first place where no
  // block ends (damage, or the end of a table cut short) and at the first block that holds no
  // records (the filter, metaindex and index blocks that follow the data).
  void scanFromStart() {
    std::uint64_t offset = 0;
    while (offset < table_.size()) {
      std::optional<BlockHandle> block = blockStartingAt(offset);
      if (!block) {
        report_.lostTableBytes += table_.size() - offset;
        return;
      }
      std::optional<std::string> contents = checkedBlock(*block);
      if (!contents || !handEntries(*contents, /*check=*/true)) return;  // the table's metadata
      ++report_.salvagedBlocks;
      offset = block->offset + block->size + kTrailerBytes;
    }
  }

 private:
  // The block beginning at offset: the first length whose stored checksum matches.
  [[nodiscard]] std::optional<BlockHandle> blockStartingAt(std::uint64_t offset) const {
    std::uint32_t crc = 0;  // of the bytes from offset up to end
    for (std::uint64_t end = offset; end + kTrailerBytes <= table_.size(); ++end) {
      // Is the byte at end a block's type byte, followed by the checksum of all up to it?
      crc = crc32c(table_.substr(end, 1), crc);
      if (maskedCrc(crc) == littleEndian32(table_, end + 1))
        return BlockHandle{offset, end - offset};
    }
    return std::nullopt;
  }

  // The contents of block, uncompressed, when its checksum matches and it decodes.
  std::optional<std::string> checkedBlock(const BlockHandle& block) {
    if (block.offset > table_.size() || block.size > table_.size() - block.offset ||
        table_.size() - block.offset - block.size < kTrailerBytes) {
      return std::nullopt;
    }
    std::string_view contents = table_.substr(block.offset, block.size);
    const auto type = static_cast<unsigned char>(table_[block.offset + block.size]);
    const std::uint32_t stored = littleEndian32(table_, block.offset + block.size + 1);
    if (maskedCrc(crc32c(table_.substr(block.offset, block.size + 1))) != stored) {
      return std::nullopt;
    }
    switch (type) {
      case 0:
        return std::string(contents);
#if VELLUM_WITH_SNAPPY
      case 1: {
        std::string uncompressed;
        if (!snappy::Uncompress(contents.data(), contents.size(), &uncompressed)) {
          return std::nullopt;
        }
        return uncompressed;
      }
#endif
      case 2:
      case 4:
        report_.zlibBlocks = true;
        return inflateTableBlock(contents, type, kLargestBlockBytes);
      default:
        return std::nullopt;
    }
  }

  // Calls onEntry(key, value) for each entry of the block contents; false (having called it for
  // none) when they are not a well-formed block.
  static bool forEachBlockEntry(
      std::string_view contents,
      const std::function<bool(std::string_view, std::string_view)>& onEntry) {
    if (contents.size() < 4) return false;
    const std::uint64_t restarts = littleEndian32(contents, contents.size() - 4);
    if ((restarts + 1) * 4 > contents.size()) return false;
    const std::size_t end = contents.size() - static_cast<std::size_t>(restarts + 1) * 4;
    std::vector<std::pair<std::string, std::string_view>> entries;
    std::string key;
    std::size_t position = 0;
    while (position < end) {
      std::string_view area = contents.substr(0, end);
      std::optional<std::uint64_t> shared = readVarint(area, &position);
      std::optional<std::uint64_t> unshared = shared ? readVarint(area, &position) : std::nullopt;
      std::optional<std::uint64_t> valueBytes =
          unshared ? readVarint(area, &position) : std::nullopt;
      if (!valueBytes || *shared > key.size() || *unshared > end - position ||
          *valueBytes > end - position - *unshared) {
        return false;
      }
      key.resize(*shared);
      key.append(area.substr(position, *unshared));
      position += *unshared;
      entries.emplace_back(key, area.substr(position, *valueBytes));
      position += *valueBytes;
    }
    for (const auto& [entryKey, value] : entries) {
      if (!onEntry(entryKey, value)) return false;
    }
    return true;
  }

  // The data blocks an index block names.
  static bool blockHandles(std::string_view index, std::vector<BlockHandle>* blocks) {
    return forEachBlockEntry(index, [blocks](std::string_view, std::string_view value) {
      std::size_t position = 0;
      std::optional<BlockHandle> handle = readHandle(value, &position);
      if (handle) blocks->push_back(*handle);
      return handle.has_value();
    });
  }

  // Hands on the records of a data block, keys being LevelDB's internal keys (the key, then 8
  // bytes of sequence number and type). With check, hands on nothing unless every key is one
  // (a block of the table's metadata is not).
  bool handEntries(std::string_view contents, bool check) {
    bool wellFormed = forEachBlockEntry(contents, [](std::string_view key, std::string_view) {
      return key.size() >= 8 && static_cast<unsigned char>(key[key.size() - 8]) <= 1;
    });
    if (!wellFormed) return false;
    std::size_t entries = 0;
    forEachBlockEntry(contents, [&](std::string_view key, std::string_view value) {
      const std::uint64_t tag = littleEndian64(key, key.size() - 8);
      SalvagedEntry entry;
      entry.key = key.substr(0, key.size() - 8);
      entry.sequence = tag >> 8;
      entry.deleted = (tag & 0xFF) == 0;
      if (!entry.deleted) entry.value = value;
      onEntry_(entry);
      ++entries;
      return true;
    });
    return !check || entries > 0;
  }

  std::string_view table_;
  SalvageReport& report_;
  const std::function<void(const SalvagedEntry&)>& onEntry_;
};

// Hands on the writes of one log record (a write batch); false when it does not parse.
bool handBatch(std::string_view batch, const std::function<void(const SalvagedEntry&)>& onEntry) {
  if (batch.size() < kBatchHeaderBytes) return false;
  const std::uint64_t sequence = littleEndian64(batch, 0);
  const std::uint32_t count = littleEndian32(batch, 8);
  std::vector<SalvagedEntry> entries;
  std::size_t position = kBatchHeaderBytes;
  while (position < batch.size()) {
    const auto type = static_cast<unsigned char>(batch[position++]);
    SalvagedEntry entry;
    entry.sequence = sequence + entries.size();
    std::optional<std::string_view> key = readLengthPrefixed(batch, &position);
    if (!key || type > 1) return false;
    entry.key = *key;
    entry.deleted = type == 0;
    if (!entry.deleted) {
      std::optional<std::string_view> value = readLengthPrefixed(batch, &position);
      if (!value) return false;
      entry.value = *value;
    }
    entries.push_back(entry);
  }
  if (entries.size() != count) return false;
  for (const SalvagedEntry& entry : entries) onEntry(entry);
  return true;
}

// The number in a database file's name (000123.ldb), for ordering.
std::uint64_t fileNumber(const fs::path& file) {
  const std::string stem = file.stem().string();
  std::uint64_t number = 0;
  for (char digit : stem) {
    if (digit < '0' || digit > '9') return UINT64_MAX;
    number = number * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return number;
}

bool isTable(const fs::path& file) {
  return file.extension() == ".ldb" || file.extension() == ".sst";
}

}  // namespace

std::vector<fs::path> salvageableFiles(const fs::path& dbDir) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator entry(dbDir, error);
  for (fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
    const fs::path& path = entry->path();
    if (!isTable(path) && path.extension() != ".log") continue;
    fs::file_status status = entry->symlink_status(error);
    if (error) break;
    if (!fs::is_regular_file(status)) fail(dbDir, path, "read the non-regular file");
    files.push_back(path);
  }
  if (error) fail(dbDir, dbDir, "list the database folder (" + error.message() + ")");
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return std::pair(!isTable(a), fileNumber(a)) < std::pair(!isTable(b), fileNumber(b));
  });
  return files;
}

SalvageReport salvageDatabase(const fs::path& dbDir,
                              const std::function<void(const SalvagedEntry&)>& onEntry) {
  SalvageReport report;
  for (const fs::path& file : salvageableFiles(dbDir)) {
    const std::string bytes = readWholeFile(dbDir, file);
    if (isTable(file)) {
      ++report.tables;
      TableSalvage table(bytes, report, onEntry);
      if (!table.readThroughIndex()) {
        report.scannedTables.push_back(file.filename().string());
        table.scanFromStart();
      }
      continue;
    }
    ++report.logs;
    CheckedLogRecords checked = checkedLogRecords(bytes);
    bool damaged = checked.droppedAny;
    for (const std::string& record : checked.records) {
      if (handBatch(record, onEntry)) {
        ++report.logRecords;
      } else {
        damaged = true;
      }
    }
    if (damaged) ++report.damagedLogs;
  }
  return report;
}
