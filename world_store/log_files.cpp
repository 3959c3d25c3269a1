#include "log_files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "crc32c.h"
#include "file_access.h"
#include "storage_errors.h"

namespace {

namespace fs = std::filesystem;

// LevelDB's log format: 32 KiB blocks of records, each a 7-byte header (masked CRC-32C of the
// type byte and the data, 16-bit length, type) and its data; a record too long for its block is
// split into a first, middle and last fragment.
constexpr std::size_t kBlockBytes = 32768;
constexpr std::size_t kHeaderBytes = 7;
enum RecordType : unsigned char { kZero = 0, kFull = 1, kFirst = 2, kMiddle = 3, kLast = 4 };
// The masked CRC-32C of type followed by data, as the log stores it.
std::uint32_t maskedChecksum(unsigned char type, std::string_view data) {
  const char typeByte = static_cast<char>(type);
  return maskedCrc(crc32c(data, crc32c(std::string_view(&typeByte, 1))));
}

std::uint32_t readUint32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

struct CheckedLog {
  std::vector<std::string> records;  // whole records whose every fragment checked
  bool droppedAny = false;
};

// Reads log as LevelDB's recovery does, with checksums unless told not to.
CheckedLog checkLog(std::string_view log, bool verifyChecksums = true) {
  CheckedLog result;
  std::string partial;
  bool inFragments = false;
  auto dropPartial = [&] {
    if (inFragments) result.droppedAny = true;
    inFragments = false;
    partial.clear();
  };
  for (std::size_t blockStart = 0; blockStart < log.size(); blockStart += kBlockBytes) {
    std::string_view block = log.substr(blockStart, kBlockBytes);
    std::size_t at = 0;
    while (block.size() - at >= kHeaderBytes) {
      std::uint32_t stored = readUint32(block, at);
      std::size_t length =
          static_cast<unsigned char>(block[at + 4]) |
          (static_cast<std::size_t>(static_cast<unsigned char>(block[at + 5])) << 8);
      auto type = static_cast<unsigned char>(block[at + 6]);
      if (type == kZero && length == 0 && stored == 0) break;  // space LevelDB left unwritten
      bool lastBlock = blockStart + kBlockBytes >= log.size();
      if (length > block.size() - at - kHeaderBytes) {
        // Cut short at the end of the log (a killed writer) or damaged: nothing more in this block.
        if (!lastBlock) result.droppedAny = true;
        dropPartial();
        break;
      }
      std::string_view data = block.substr(at + kHeaderBytes, length);
      if (verifyChecksums && maskedChecksum(type, data) != stored) {
        result.droppedAny = true;
        dropPartial();
        break;
      }
      at += kHeaderBytes + length;
      switch (type) {
        case kFull:
          dropPartial();
          result.records.emplace_back(data);
          break;
        case kFirst:
          dropPartial();
          partial.assign(data);
          inFragments = true;
          break;
        case kMiddle:
        case kLast:
          if (!inFragments) {
            result.droppedAny = true;
            break;
          }
          partial.append(data);
          if (type == kLast) {
            result.records.push_back(std::move(partial));
            partial.clear();
            inFragments = false;
          }
          break;
        default:
          result.droppedAny = true;
          dropPartial();
          break;
      }
    }
  }
  if (inFragments) result.droppedAny = true;  // a last record whose end never arrived
  return result;
}

// The log holding records, fragmented as LevelDB's writer does.
std::string writeLog(const std::vector<std::string>& records) {
  std::string log;
  std::size_t blockOffset = 0;
  for (const std::string& record : records) {
    std::string_view left = record;
    bool begin = true;
    do {
      if (kBlockBytes - blockOffset < kHeaderBytes) {
        log.append(kBlockBytes - blockOffset, '\0');
        blockOffset = 0;
      }
      std::size_t room = kBlockBytes - blockOffset - kHeaderBytes;
      std::size_t length = std::min(room, left.size());
      bool end = length == left.size();
      unsigned char type = begin && end ? kFull : begin ? kFirst : end ? kLast : kMiddle;
      std::string_view data = left.substr(0, length);
      std::uint32_t checksum = maskedChecksum(type, data);
      for (int i = 0; i < 4; ++i) log.push_back(static_cast<char>((checksum >> (8 * i)) & 0xFF));
      log.push_back(static_cast<char>(length & 0xFF));
      log.push_back(static_cast<char>(length >> 8));
      log.push_back(static_cast<char>(type));
      log.append(data);
      blockOffset += kHeaderBytes + length;
      left.remove_prefix(length);
      begin = false;
    } while (!left.empty());
  }
  return log;
}

// Throws StorageError for a file of the database folder dbDir (or of its lost/ folder).
[[noreturn]] void failed(const fs::path& dbDir, const fs::path& file, const std::string& doing,
                         int error) {
  throw worldError(dbDir.parent_path(),
                   doing + " " + file.string() + " failed: " + std::strerror(error));
}

void writeSynced(const fs::path& dbDir, const fs::path& file, std::string_view bytes) {
  int descriptor = file_access::createNew(file);
  if (descriptor < 0) failed(dbDir, file, "creating", errno);
  if (file_access::writeAll(descriptor, bytes.data(), bytes.size()) != 0) {
    int error = errno;
    file_access::closeFile(descriptor);
    failed(dbDir, file, "writing", error);
  }
  if (file_access::syncFile(descriptor) != 0) {
    int error = errno;
    file_access::closeFile(descriptor);
    failed(dbDir, file, "syncing", error);
  }
  file_access::closeFile(descriptor);
}

void syncFolder(const fs::path& dbDir) {
  if (file_access::syncFolder(dbDir) != 0) failed(dbDir, dbDir, "syncing", errno);
}

}  // namespace

std::vector<std::string> logRecords(std::string_view log) {
  return checkLog(log, /*verifyChecksums=*/false).records;
}

std::size_t dropDamagedLogRecords(const fs::path& dbDir) {
  std::vector<fs::path> logs;
  std::error_code error;
  for (fs::directory_iterator entry(dbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().extension() == ".log" && entry->is_regular_file()) logs.push_back(*entry);
  }
  std::size_t replaced = 0;
  for (const fs::path& log : logs) {
    std::ifstream in(log, std::ios::binary | std::ios::ate);
    std::string bytes;
    if (in) bytes.resize(static_cast<std::size_t>(in.tellg()));
    if (!in || !in.seekg(0) || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
      failed(dbDir, log, "reading", errno != 0 ? errno : EIO);
    }
    CheckedLog checked = checkLog(bytes);
    if (!checked.droppedAny) continue;
    // The damaged log is kept whole in lost/ first; the checked one then takes its name in one
    // rename, so that a repair killed at any moment leaves the one or the other in place.
    fs::path lost = dbDir / "lost";
    fs::create_directories(lost, error);
    if (error) failed(dbDir, lost, "creating", error.value());
    fs::path kept = lost / (log.filename().string() + ".damaged");
    for (int copy = 2; fs::exists(fs::symlink_status(kept, error)); ++copy) {
      kept = lost / (log.filename().string() + ".damaged-" + std::to_string(copy));
    }
    writeSynced(dbDir, kept, bytes);
    fs::path fresh = dbDir / (log.filename().string() + ".checked");
    fs::remove(fresh, error);
    writeSynced(dbDir, fresh, writeLog(checked.records));
    if (file_access::replaceFile(fresh, log) != 0) failed(dbDir, log, "replacing", errno);
    syncFolder(dbDir);
    ++replaced;
  }
  return replaced;
}
