// The LevelDB options a world's database opens with (world_store's databaseOptions with
// StorageOptions' defaults on a world of plain tables), made from LevelDB alone, so that a floor
// program runs LevelDB as the game's world does without any of Vellum's storage code.
#pragma once

#include <leveldb/filter_policy.h>
#include <leveldb/options.h>

#include "storage_types.h"

namespace vellum::bench {

inline leveldb::Options worldDatabaseOptions() {
  static const leveldb::FilterPolicy* const kBloomFilter = leveldb::NewBloomFilterPolicy(10);
  const StorageOptions storage;
  leveldb::Options options;
  options.compression = leveldb::kNoCompression;
  options.paranoid_checks = true;
  options.write_buffer_size = storage.writeBufferBytes;
  options.max_file_size = storage.maxFileBytes;
  options.max_open_files = storage.maxOpenFiles;
  options.filter_policy = kBloomFilter;
  return options;
}

}  // namespace vellum::bench
