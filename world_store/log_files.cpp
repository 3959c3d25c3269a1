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

}  // namespace

CheckedLogRecords checkedLogRecords(std::string_view log) {
  CheckedLog checked = checkLog(log);
  return {std::move(checked.records), checked.droppedAny};
}

std::vector<std::string> logRecords(std::string_view log) {
  return checkLog(log, /*verifyChecksums=*/false).records;
}
