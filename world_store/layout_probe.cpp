#include "layout_probe.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "log_files.h"

namespace {

namespace fs = std::filesystem;

// Keys of the earlier layout that show a database of it lie in [kLowest, kBeyond): the map
// records behind category 6 and the counter behind category 0.
constexpr std::string_view kLowest("\0\0\0\0", 4);
constexpr std::string_view kBeyond("\0\0\0\x07", 4);
constexpr std::size_t kTagBytes = 8;  // sequence number and type after a table's user key

bool inRange(std::string_view key) { return key >= kLowest && key < kBeyond; }

std::optional<std::string> readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  if (!in.seekg(0) || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    return std::nullopt;
  }
  return bytes;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  [[nodiscard]] bool atEnd() const { return bytes_.empty(); }
  std::optional<std::uint64_t> varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift <= 63 && !bytes_.empty(); shift += 7) {
      auto byte = static_cast<unsigned char>(bytes_.front());
      bytes_.remove_prefix(1);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
  }
  std::optional<std::string_view> slice() {
    std::optional<std::uint64_t> length = varint();
    if (!length || *length > bytes_.size()) return std::nullopt;
    std::string_view piece = bytes_.substr(0, *length);
    bytes_.remove_prefix(*length);
    return piece;
  }
  bool skip(std::size_t count) {
    if (count > bytes_.size()) return false;
    bytes_.remove_prefix(count);
    return true;
  }

 private:
  std::string_view bytes_;
};

// The user-key ranges of the live tables that the manifest's edits leave; nothing when an edit
// does not parse.
std::optional<
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<std::string, std::string>>>
liveTables(const std::string& manifest) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<std::string, std::string>> tables;
  for (const std::string& record : logRecords(manifest)) {
    Reader edit(record);
    while (!edit.atEnd()) {
      std::optional<std::uint64_t> tag = edit.varint();
      if (!tag) return std::nullopt;
      switch (*tag) {
        case 1:  // comparator name
          if (!edit.slice()) return std::nullopt;
          break;
        case 2:  // log number
        case 3:  // next file number
        case 4:  // last sequence
        case 9:  // previous log number
          if (!edit.varint()) return std::nullopt;
          break;
        case 5:  // compaction pointer: level and key
          if (!edit.varint() || !edit.slice()) return std::nullopt;
          break;
        case 6: {  // deleted file: level and number
          std::optional<std::uint64_t> level = edit.varint();
          std::optional<std::uint64_t> number = level ? edit.varint() : std::nullopt;
          if (!number) return std::nullopt;
          tables.erase({*level, *number});
          break;
        }
        case 7: {  // new file: level, number, size, smallest and largest keys
          std::optional<std::uint64_t> level = edit.varint();
          std::optional<std::uint64_t> number = level ? edit.varint() : std::nullopt;
          std::optional<std::uint64_t> size = number ? edit.varint() : std::nullopt;
          std::optional<std::string_view> smallest = size ? edit.slice() : std::nullopt;
          std::optional<std::string_view> largest = smallest ? edit.slice() : std::nullopt;
          if (!largest || smallest->size() < kTagBytes || largest->size() < kTagBytes) {
            return std::nullopt;
          }
          tables[{*level, *number}] = {
              std::string(smallest->substr(0, smallest->size() - kTagBytes)),
              std::string(largest->substr(0, largest->size() - kTagBytes))};
          break;
        }
        default:
          return std::nullopt;
      }
    }
  }
  return tables;
}

// True when a write batch (a log record) puts or deletes a key in the range; also when it does
// not parse. A batch is a sequence number and a count (12 bytes), then entries: a type byte
// (1 put, 0 delete), the key, and for a put the value.
bool batchTouchesRange(std::string_view record) {
  Reader batch(record);
  if (!batch.skip(12)) return true;
  while (!batch.atEnd()) {
    std::optional<std::uint64_t> type = batch.varint();  // 0 or 1: one byte either way
    if (!type || *type > 1) return true;
    std::optional<std::string_view> key = batch.slice();
    if (!key || inRange(*key)) return true;
    if (*type == 1 && !batch.slice()) return true;
  }
  return false;
}

}  // namespace

bool mayHoldCategoryPrefixedKeys(const fs::path& dbDir) {
  std::optional<std::string> current = readWhole(dbDir / "CURRENT");
  if (!current || current->empty() || current->back() != '\n') return true;
  current->pop_back();
  if (current->find('/') != std::string::npos) return true;
  std::optional<std::string> manifest = readWhole(dbDir / *current);
  if (!manifest) return true;
  auto tables = liveTables(*manifest);
  if (!tables) return true;
  for (const auto& [file, range] : *tables) {
    if (range.first < kBeyond && range.second >= kLowest) return true;
  }
  std::error_code error;
  for (fs::directory_iterator entry(dbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().extension() != ".log") continue;
    std::optional<std::string> log = readWhole(entry->path());
    if (!log) return true;
    for (const std::string& record : logRecords(*log)) {
      if (batchTouchesRange(record)) return true;
    }
  }
  return static_cast<bool>(error);
}
