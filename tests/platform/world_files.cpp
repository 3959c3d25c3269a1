/*
 * Gives tests a way into a world that bypasses LevelStorage, and a way to run the host program on
 * it. The raw helpers open the database, do their work and close it before returning, because
 * LevelDB lets one holder at a time have a database and the host needs it next.
 */
#include "world_files.h"

#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>

#include <memory>
#include <stdexcept>

#include "mc/stored_map.h"
#include "temporary_folder.h"

namespace vellum::testing {
namespace {

std::unique_ptr<leveldb::DB> openRaw(const std::filesystem::path& worldDir) {
  // LevelDB creates the "db" folder itself but not its missing parents.
  std::filesystem::create_directories(worldDir);
  leveldb::Options options;
  options.create_if_missing = true;
  options.compression = leveldb::kNoCompression;
  leveldb::DB* db = nullptr;
  leveldb::Status status = leveldb::DB::Open(options, (worldDir / "db").string(), &db);
  if (!status.ok()) throw std::runtime_error("raw open: " + status.ToString());
  return std::unique_ptr<leveldb::DB>(db);
}

}  // namespace

std::map<std::string, std::string> rawWorldContents(const std::filesystem::path& worldDir) {
  std::unique_ptr<leveldb::DB> db = openRaw(worldDir);
  std::map<std::string, std::string> contents;
  // Declared after db so that it is destroyed first; LevelDB requires iterators to be gone before
  // their database is.
  std::unique_ptr<leveldb::Iterator> iterator(db->NewIterator(leveldb::ReadOptions()));
  for (iterator->SeekToFirst(); iterator->Valid(); iterator->Next()) {
    contents.emplace(iterator->key().ToString(), iterator->value().ToString());
  }
  return contents;
}

void writeRawWorld(const std::filesystem::path& worldDir,
                   const std::map<std::string, std::string>& entries) {
  std::unique_ptr<leveldb::DB> db = openRaw(worldDir);
  for (const auto& [key, value] : entries) {
    leveldb::Status status = db->Put(leveldb::WriteOptions(), key, value);
    if (!status.ok()) throw std::runtime_error("raw put: " + status.ToString());
  }
  // Two null bounds mean the whole key range. Without this, fresh entries could still sit in the
  // log, with no table file for a test to alter.
  db->CompactRange(nullptr, nullptr);
}

ProcessResult runHost(const std::filesystem::path& worldDir, const std::vector<std::string>& args,
                      const std::string& input) {
  std::vector<std::string> argv{VELLUM_HOST, "--world", worldDir.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, input);
}

}  // namespace vellum::testing
