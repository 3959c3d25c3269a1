#include "key_layout_conversion.h"

#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/write_batch.h>

#include <cerrno>
#include <cstring>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "leveldb_status.h"
#include "look_folder.h"
#include "shadow_env.h"
#include "storage_errors.h"

namespace {

constexpr std::size_t kCategoryBytes = 4;
// Constants, not strings: nothing here may allocate or free while the process exits.
const leveldb::Slice kOldMapPrefix("\0\0\0\x06map_", 8);
const leveldb::Slice kOldCounterKey("\0\0\0\0nextUniqueId", 16);

std::int64_t categoryOf(const leveldb::Slice& key) {
  if (key.size() < kCategoryBytes) return 0;
  std::uint32_t raw = 0;
  for (std::size_t i = 0; i < kCategoryBytes; ++i) {
    raw = (raw << 8) | static_cast<unsigned char>(key[i]);
  }
  return static_cast<std::int32_t>(raw);
}

// True when key has the earlier layout's form: a category from -256 to 255 as 4 big-endian bytes
// (the first three all 0x00 or all 0xFF), then text of printable ASCII characters. No key the
// game writes has it: its text keys begin with a printable character, and its chunk keys begin
// with two little-endian coordinates, binary bytes that a chunk inside the world's border never
// makes printable.
bool hasCategoryPrefix(const leveldb::Slice& key) {
  if (key.size() <= kCategoryBytes) return false;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(key[i]); };
  bool small = byte(0) == 0 && byte(1) == 0 && byte(2) == 0;
  bool negative = byte(0) == 0xFF && byte(1) == 0xFF && byte(2) == 0xFF;
  if (!small && !negative) return false;
  for (std::size_t i = kCategoryBytes; i < key.size(); ++i) {
    if (byte(i) < 0x20 || byte(i) > 0x7E) return false;
  }
  return true;
}

// key in double quotes, every byte outside printable ASCII (and the quote and backslash) as
// \xNN, so that a message shows it whole.
std::string escapedKey(std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char character : key) {
    auto byte = static_cast<unsigned char>(character);
    if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') {
      out.push_back(character);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  out.push_back('"');
  return out;
}

// True when db holds a key that only the earlier layout wrote.
bool holdsCategoryPrefixedKeys(leveldb::DB& db, const std::filesystem::path& worldDir) {
  std::unique_ptr<leveldb::Iterator> iterator(db.NewIterator(leveldb::ReadOptions()));
  iterator->Seek(kOldMapPrefix);
  bool found = iterator->Valid() && iterator->key().starts_with(kOldMapPrefix);
  if (!found && iterator->status().ok()) {
    iterator->Seek(kOldCounterKey);
    found = iterator->Valid() && iterator->key() == kOldCounterKey;
  }
  if (!iterator->status().ok()) {
    raiseStorageError(worldDir, "reading its keys", iterator->status());
  }
  return found;
}

}  // namespace

std::size_t convertCategoryPrefixedKeys(leveldb::DB& db, const std::filesystem::path& worldDir,
                                        std::size_t limitBytes, ConversionStep step) {
  if (!holdsCategoryPrefixedKeys(db, worldDir)) return 0;
  const std::string unchanged =
      step == ConversionStep::kCheckOnly ? "the world was not changed" : "no key was changed";

  // Every delete goes before every put, so that no put is undone by the delete of an old key
  // that happens to read like a plain one.
  leveldb::WriteBatch batch;
  leveldb::WriteBatch puts;
  std::unordered_map<std::string, std::string> prefixedKeyOfPlainKey;
  std::size_t converted = 0;
  std::size_t bytes = 0;
  std::unique_ptr<leveldb::Iterator> iterator(db.NewIterator(leveldb::ReadOptions()));
  for (iterator->SeekToFirst(); iterator->Valid(); iterator->Next()) {
    leveldb::Slice key = iterator->key();
    if (!hasCategoryPrefix(key)) continue;
    std::string plain(key.data() + kCategoryBytes, key.size() - kCategoryBytes);
    auto [earlier, isNew] = prefixedKeyOfPlainKey.emplace(plain, key.ToString());
    if (!isNew) {
      std::string message = "cannot bring it to plain keys: keys " + escapedKey(earlier->second) +
                            " (category " + std::to_string(categoryOf(earlier->second)) + ") and " +
                            escapedKey(key.ToString()) + " (category " +
                            std::to_string(categoryOf(key)) + ") would both become " +
                            escapedKey(plain) +
                            "; delete one of them with the vellum-host that made the world (db del "
                            "--category N KEY), then open it again; ";
      message += unchanged;
      throw worldError(worldDir, message);
    }
    bytes += plain.size() + iterator->value().size();
    if (bytes > limitBytes) {
      std::string message =
          "it holds more than " + std::to_string(limitBytes >> 20) +
          " MiB in the key layout of earlier versions (each key behind its category), and its "
          "conversion to plain keys is one write held in memory; to convert it anyway, open it "
          "once with vellum-host --convert-any-size (about twice the world's size in memory); ";
      message += unchanged;
      throw worldError(worldDir, message);
    }
    batch.Delete(key);
    puts.Put(plain, iterator->value());
    ++converted;
  }
  if (!iterator->status().ok()) {
    raiseStorageError(worldDir, "reading keys of the earlier layout", iterator->status());
  }
  iterator.reset();
  for (const auto& [plain, prefixed] : prefixedKeyOfPlainKey) {
    std::string value;
    leveldb::Status found = db.Get(leveldb::ReadOptions(), plain, &value);
    if (!found.ok() && !found.IsNotFound()) {
      raiseStorageError(worldDir, "looking up " + escapedKey(plain), found);
    }
    if (found.ok()) {
      std::string message = "cannot bring it to plain keys: key " + escapedKey(prefixed) +
                            " (category " + std::to_string(categoryOf(prefixed)) +
                            ", earlier layout) would become " + escapedKey(plain) +
                            ", which the world already holds; keep the one you want (db get, db "
                            "del) with the vellum-host that made the world, then open it again; ";
      message += unchanged;
      throw worldError(worldDir, message);
    }
  }
  if (step == ConversionStep::kCheckOnly) return converted;
  batch.Append(puts);
  leveldb::WriteOptions writeOptions;
  writeOptions.sync = true;
  leveldb::Status status = db.Write(writeOptions, &batch);
  if (!status.ok()) raiseStorageError(worldDir, "bringing the keys to plain keys", status);
  return converted;
}

void checkConversionWithoutChanging(const std::filesystem::path& worldDir,
                                    const leveldb::Options& options, std::size_t limitBytes) {
  const std::filesystem::path dbDir = worldDir / "db";
  std::string shadow;
  if (look_folder::make(std::filesystem::temp_directory_path(), &shadow) != 0) {
    throw worldError(worldDir, "cannot make a folder to look at it in (" + shadow +
                                   "): " + std::strerror(errno) + "; the world was not changed");
  }
  struct RemovedAtEnd {
    std::string folder;
    ~RemovedAtEnd() {
      std::error_code error;
      std::filesystem::remove_all(folder, error);
    }
  } removed{shadow};
  ShadowEnv env(options.env != nullptr ? options.env : leveldb::Env::Default(), dbDir.string(),
                shadow);
  leveldb::Options lookOptions = options;
  lookOptions.env = &env;
  lookOptions.create_if_missing = false;
  lookOptions.info_log = nullptr;
  leveldb::DB* rawDb = nullptr;
  leveldb::Status status = leveldb::DB::Open(lookOptions, dbDir.string(), &rawDb);
  // A failure in the temporary folder (a small /tmp filled by the log's replay, say) says
  // nothing about the world: the opening proper then decides, as it does for every other world.
  if (isAboutFileUnder(status, shadow)) return;
  if (!status.ok()) raiseStorageError(worldDir, "opening the database", status);
  std::unique_ptr<leveldb::DB> db(rawDb);
  convertCategoryPrefixedKeys(*db, worldDir, limitBytes, ConversionStep::kCheckOnly);
}
