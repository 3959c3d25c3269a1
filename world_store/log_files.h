#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The records of a LevelDB log file's bytes (also a manifest's, which has the same format), in
// order, without checking their checksums: for a quick look, not for trusting what they hold.
std::vector<std::string> logRecords(std::string_view log);

// The records of a LevelDB log file's bytes whose checksums match, as LevelDB's own recovery
// reads them (a record that fails its checksum or its length is dropped with the rest of its
// 32 KiB block, and so is a record whose fragments do not all arrive), and whether any record
// was dropped.
struct CheckedLogRecords {
  std::vector<std::string> records;
  bool droppedAny = false;
};
CheckedLogRecords checkedLogRecords(std::string_view log);
