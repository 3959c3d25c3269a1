/*
 * Rewrites a database whose keys start with a four-byte category so that each key stands without
 * it. convertCategoryPrefixedKeys() first probes for two keys typical of that layout and returns 0
 * if neither is there. Otherwise it collects the whole change in memory and writes it as one
 * batch, so a failure on the way leaves the database as it was.
 */
#include "key_layout_conversion.h"

#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/write_batch.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "mc/level_storage.h"
#include "storage_errors.h"

namespace {

constexpr std::size_t kCategoryBytes = 4;
// Constants, not strings: nothing here may allocate or free while the process exits.
const leveldb::Slice kOldMapPrefix("\0\0\0\x06map_", 8);
// The length is given because the key starts with zero bytes, at which a plain C string would end:
// 4 category bytes and 12 letters make 16.
const leveldb::Slice kOldCounterKey("\0\0\0\0nextUniqueId", 16);

// Reads the category as a big-endian signed number: 00 00 00 06 gives 6, FF FF FF FF gives -1. The
// key must have at least four bytes.
std::int64_t categoryOf(const leveldb::Slice& key) {
  std::uint32_t raw = 0;
  for (std::size_t i = 0; i < kCategoryBytes; ++i) {
    raw = (raw << 8) | static_cast<unsigned char>(key[i]);
  }
  return static_cast<std::int32_t>(raw);
}

// True when db holds a key that only the earlier layout wrote.
bool holdsCategoryPrefixedKeys(leveldb::DB& db, const std::filesystem::path& worldDir) {
  std::unique_ptr<leveldb::Iterator> iterator(db.NewIterator(leveldb::ReadOptions()));
  // Seek() stops at the first key at or after the target, so the key it lands on still has to be
  // compared.
  iterator->Seek(kOldMapPrefix);
  bool found = iterator->Valid() && iterator->key().starts_with(kOldMapPrefix);
  if (!found && iterator->status().ok()) {
    iterator->Seek(kOldCounterKey);
    found = iterator->Valid() && iterator->key() == kOldCounterKey;
  }
  // An iterator also turns invalid on a read error, which would otherwise pass for a database
  // without old keys.
  if (!iterator->status().ok()) {
    raiseStorageError(worldDir, "looking for keys of the earlier layout", iterator->status());
  }
  return found;
}

}  // namespace

std::size_t convertCategoryPrefixedKeys(leveldb::DB& db, const std::filesystem::path& worldDir,
                                        std::size_t limitBytes) {
  if (!holdsCategoryPrefixedKeys(db, worldDir)) return 0;

  // Every delete goes before every put, so that no put is undone by the delete of an old key
  // that happens to read like a plain one.
  leveldb::WriteBatch batch;
  leveldb::WriteBatch puts;
  std::unordered_map<std::string, std::int64_t> categoryOfPlainKey;
  std::size_t converted = 0;
  std::size_t bytes = 0;
  std::unique_ptr<leveldb::Iterator> iterator(db.NewIterator(leveldb::ReadOptions()));
  for (iterator->SeekToFirst(); iterator->Valid(); iterator->Next()) {
    leveldb::Slice key = iterator->key();
    if (key.size() < kCategoryBytes) continue;  // no key of the earlier layout is this short
    std::string plain(key.data() + kCategoryBytes, key.size() - kCategoryBytes);
    std::int64_t category = categoryOf(key);
    // Remembers the category each plain key came from. "map_1" in categories 6 and 7 would both
    // become "map_1", and one value would overwrite the other.
    auto [earlier, isNew] = categoryOfPlainKey.emplace(plain, category);
    if (!isNew) {
      throw StorageError("world " + worldDir.string() + ": cannot bring it to plain keys: key \"" +
                         plain + "\" is stored in categories " + std::to_string(earlier->second) +
                         " and " + std::to_string(category) +
                         ", which would become one key; delete one of them with the vellum-host "
                         "that made the world (db del --category N KEY), then open it again");
    }
    bytes += plain.size() + iterator->value().size();
    // Checked before the entry joins the batch; a total equal to the limit still passes.
    if (bytes > limitBytes) {
      throw StorageError(
          "world " + worldDir.string() + ": it holds more than " +
          std::to_string(limitBytes >> 20) +
          " MiB in the key layout of earlier versions (each key behind its category), and its "
          "conversion to plain keys is one write held in memory; to convert it anyway, open it "
          "once with vellum-host --convert-any-size (about twice the world's size in memory); "
          "the world was not changed");
    }
    batch.Delete(key);
    puts.Put(plain, iterator->value());
    ++converted;
  }
  if (!iterator->status().ok()) {
    raiseStorageError(worldDir, "reading keys of the earlier layout", iterator->status());
  }
  // The batch holds its own copies of keys and values, so the iterator and the view of the
  // database it pins can go before the write.
  iterator.reset();
  batch.Append(puts);
  leveldb::WriteOptions writeOptions;
  // The write returns only once it has been synced to disk.
  writeOptions.sync = true;
  leveldb::Status status = db.Write(writeOptions, &batch);
  if (!status.ok()) raiseStorageError(worldDir, "bringing the keys to plain keys", status);
  return converted;
}
