#include "database_files.h"

#include <leveldb/filter_policy.h>

#include <memory>
#include <system_error>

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

void keepToOwner(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  if (error) {
    throw StorageError("world folder " + folder.string() +
                       ": cannot make it readable by its owner only: " + error.message());
  }
}

std::string repairAdvice(const std::filesystem::path& worldDir) {
  return "'vellum-host --world " + worldDir.string() +
         " repair' rebuilds the database from what its tables and logs still hold (records in "
         "damaged blocks are lost)";
}

leveldb::Options databaseOptions(const StorageOptions& options) {
  // One filter policy and one block cache for every database of the process; they live as long
  // as the process, as every database may use them until it closes.
  static const leveldb::FilterPolicy* const kBloomFilter = leveldb::NewBloomFilterPolicy(10);

  leveldb::Options dbOptions;
  dbOptions.compression = leveldb::kNoCompression;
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
