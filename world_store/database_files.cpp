#include "database_files.h"

#include <leveldb/filter_policy.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "file_access.h"

DatabaseState databaseState(const std::filesystem::path& dbDir) {
  std::error_code error;
  if (std::filesystem::exists(dbDir / "CURRENT", error)) return DatabaseState::kPresent;
  bool holdsData = false;
  for (std::filesystem::directory_iterator entry(dbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string extension = entry->path().extension().string();
    holdsData = holdsData || extension == ".ldb" || extension == ".sst" || extension == ".log";
  }
  return holdsData ? DatabaseState::kLostItsCurrentFile : DatabaseState::kNone;
}

bool databaseLockedElsewhere(const std::filesystem::path& dbDir) {
  return file_access::lockedByAnotherProcess(dbDir / "LOCK");
}

std::string lostCurrentContents(const std::filesystem::path& dbDir) {
  std::error_code error;
  bool tables = false;
  bool logs = false;
  for (std::filesystem::directory_iterator entry(dbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string extension = entry->path().extension().string();
    tables = tables || extension == ".ldb" || extension == ".sst";
    logs = logs || extension == ".log";
  }
  if (tables && logs) return "tables and a log";
  return tables ? "tables" : "a log";
}

std::string repairAdvice(const std::filesystem::path& worldDir) {
  return "'vellum-host --world " + worldDir.string() +
         " repair' rebuilds the database from what its tables and logs still hold (records in "
         "damaged blocks are lost)";
}

std::optional<std::filesystem::path> unreadableDatabaseFile(const std::filesystem::path& dbDir) {
  std::error_code error;
  std::vector<std::filesystem::path> unreadable;
  for (std::filesystem::directory_iterator entry(dbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const std::string extension = entry->path().extension().string();
    if (extension != ".ldb" && extension != ".sst" && extension != ".log" && name != "CURRENT" &&
        !name.starts_with("MANIFEST-")) {
      continue;
    }
    // A FIFO in a file's place is no file this check may wait on: it is not opened.
    const file_access::RegularFile file = file_access::openRegularFile(entry->path());
    if (file.ok()) {
      file_access::closeFile(file.descriptor);
    } else if (file.error == EACCES || file.error == EPERM) {
      unreadable.push_back(entry->path());
    }
  }
  if (unreadable.empty()) return std::nullopt;
  return *std::min_element(unreadable.begin(), unreadable.end());
}

std::optional<std::string> irregularDatabaseFile(const std::filesystem::path& dbDir) {
  std::error_code error;
  std::vector<std::string> found;
  for (std::filesystem::directory_iterator entry(dbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const std::string extension = entry->path().extension().string();
    if (extension != ".ldb" && extension != ".sst" && extension != ".log" && name != "CURRENT" &&
        name != "LOCK" && name != "LOG" && !name.starts_with("MANIFEST-")) {
      continue;
    }
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(entry->path(), statusError);
    using std::filesystem::file_type;
    const char* kind = nullptr;
    switch (status.type()) {
      case file_type::regular:
        continue;
      case file_type::fifo:
        kind = "a FIFO";
        break;
      case file_type::block:
      case file_type::character:
        kind = "a device";
        break;
      case file_type::socket:
        kind = "a socket";
        break;
      case file_type::directory:
        kind = "a folder";
        break;
      default:
        kind = "a link to nothing";
        break;
    }
    found.push_back(name + " is " + kind + ", not a regular file");
  }
  if (found.empty()) return std::nullopt;
  return *std::min_element(found.begin(), found.end());
}

leveldb::Options databaseOptions(const StorageOptions& options,
                                 leveldb::CompressionType compression) {
  // One filter policy and one block cache for every database of the process; they live as long
  // as the process, as every database may use them until it closes.
  static const leveldb::FilterPolicy* const kBloomFilter = leveldb::NewBloomFilterPolicy(10);

  leveldb::Options dbOptions;
  dbOptions.compression = compression;
  // Without it, a log that cannot be read to its end (an I/O error while the database recovers)
  // is replayed only up to the failure and then discarded, and the writes after it are lost. A
  // log cut short by a killed process still opens: LevelDB drops only the torn last record. It
  // also makes every table's index and filter blocks checked when the table is opened.
  dbOptions.paranoid_checks = true;
  dbOptions.write_buffer_size = options.writeBufferBytes;
  dbOptions.max_file_size = options.maxFileBytes;
  dbOptions.max_open_files = options.maxOpenFiles;
  dbOptions.filter_policy = kBloomFilter;
  if (options.env != nullptr) dbOptions.env = options.env;
  return dbOptions;
}
