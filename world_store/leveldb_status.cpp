/*
 * Sorts a LevelDB status by its predicates first and, for what they leave over, by substrings of
 * its text. The searches are case-sensitive and run over the whole message, so they depend on the
 * wording of LevelDB and the C library. Nothing is kept between calls.
 */
#include "leveldb_status.h"

#include <leveldb/status.h>

#include <cerrno>
#include <cstring>

namespace {

bool says(const std::string& text, const char* words) {
  return text.find(words) != std::string::npos;
}

}  // namespace

vellum::StatusCode statusCodeOf(const leveldb::Status& status) {
  using vellum::StatusCode;
  if (status.ok()) return StatusCode::kOk;
  if (status.IsNotFound()) return StatusCode::kNotFound;
  if (status.IsCorruption()) return StatusCode::kCorruption;
  if (status.IsNotSupportedError()) return StatusCode::kUnsupported;
  if (status.IsInvalidArgument()) return StatusCode::kInvalidArgument;
  // An IOError: LevelDB's POSIX environment ends it with std::strerror of the errno.
  const std::string text = status.ToString();
  // The words to look for come from strerror at the time of the call, so they follow the C
  // library's own wording instead of a fixed English text.
  if (says(text, std::strerror(ENOSPC))) return StatusCode::kNoSpace;
  if (says(text, std::strerror(EACCES)) || says(text, std::strerror(EROFS))) {
    return StatusCode::kPermissionDenied;
  }
  // A lock that flock refused (EWOULDBLOCK: "Resource temporarily unavailable"), or one this
  // process holds through another descriptor ("lock .../LOCK: already held by process").
  if (says(text, "LOCK") && (says(text, "unavailable") || says(text, "already held"))) {
    return StatusCode::kInUse;
  }
  return StatusCode::kIOError;
}

bool isUnknownBlockType(const leveldb::Status& status) {
  return status.IsCorruption() && says(status.ToString(), "bad block type");
}

bool isAboutFileUnder(const leveldb::Status& status, const std::string& folder) {
  return !status.ok() && says(status.ToString(), folder.c_str());
}

std::optional<std::string> tableNamedIn(const leveldb::Status& status) {
  const std::string text = status.ToString();
  for (const std::string extension : {".ldb", ".sst"}) {
    const std::size_t end = text.find(extension);
    if (end == std::string::npos) continue;
    // The name begins after the last slash or space before the extension: in "IO error:
    // /w/000005.ldb: x" the extension is at 19 and the slash at 12, so ten characters from 13 give
    // 000005.ldb.
    std::size_t begin = text.find_last_of("/ ", end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(begin, end + extension.size() - begin);
  }
  return std::nullopt;
}
