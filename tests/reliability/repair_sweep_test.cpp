// Repair after one flipped byte anywhere in a small world's table or log, every few hundred
// bytes: the repaired world always opens, every map it still lists holds exactly what was
// stored, and it lists no number that was never stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "mc/level_storage.h"
#include "mc/stored_map.h"
#include "stored_records.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::mapRecord;
using vellum::testing::readFile;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

namespace fs = std::filesystem;

// Bytes apart of two flipped bytes: a prime, so that the flips fall on every part of the
// records' layout in turn.
constexpr std::size_t kStride = 397;

// Three maps in a table (a second opening moved them there from the log), two more in the log.
std::map<std::string, std::string> makeWorld(const fs::path& world) {
  std::map<std::string, std::string> stored;
  auto put = [&](LevelStorage& storage, std::int64_t mapId, unsigned variant) {
    std::string key = storedMapKey(mapId);
    stored[key] = mapRecord(mapId, variant);
    storage.put(key, stored[key], kMapCategory);
  };
  {
    std::unique_ptr<LevelStorage> storage = LevelStorage::open(world);
    for (int i = 1; i <= 3; ++i) put(*storage, -4294967296 + i, 20 + static_cast<unsigned>(i));
  }
  std::unique_ptr<LevelStorage> storage = LevelStorage::open(world);
  put(*storage, -8589934591, 30);
  put(*storage, 42, 31);
  return stored;
}

struct Outcome {
  std::string stuck, wrong, ghost;  // the offsets of each kind of fault, with details
  int repairs = 0;
};

// Flips a byte at every kStride bytes of file (a name in the world's db folder), repairs a copy
// each time and checks what it lists.
void sweep(const fs::path& pristine, const std::string& file,
           const std::map<std::string, std::string>& stored, const fs::path& scratch,
           Outcome* outcome) {
  const std::string bytes = readFile(pristine / "db" / file);
  for (std::size_t offset = 0; offset < bytes.size(); offset += kStride) {
    fs::path world = scratch / "world";
    fs::remove_all(world);
    fs::copy(pristine, world, fs::copy_options::recursive);
    std::string damaged = bytes;
    damaged[offset] = static_cast<char>(damaged[offset] ^ (1 << (offset % 8)));
    writeFile(world / "db" / file, damaged);
    std::string where = " " + file + "@" + std::to_string(offset);
    ++outcome->repairs;
    try {
      LevelStorage::repair(world);
      std::unique_ptr<LevelStorage> storage = LevelStorage::open(world);
      storage->forEachKeyWithPrefix(
          "map_", kMapCategory, [&](std::string_view number, std::string_view value) {
            auto expected = stored.find("map_" + std::string(number));
            if (expected == stored.end()) {
              outcome->ghost += where + " (map_" + std::string(number) + ")";
            } else if (expected->second != value) {
              outcome->wrong += where + " (" + expected->first + ")";
            }
          });
    } catch (const StorageError& error) {
      outcome->stuck += where + " (" + error.what() + ")";
    }
  }
}

TEST(RepairSweepTest, EveryFlippedByteOfTheTablesAndTheLogIsRepairedWithoutAWrongAnswer) {
  // On a memory file system where there is one: the sweep is about what repairs keep, and its
  // thousand repairs sync less than a millisecond each there.
  TemporaryFolder folder(vellum::testing::memoryTemporaryParent());
  const fs::path pristine = folder / "pristine";
  std::map<std::string, std::string> stored = makeWorld(pristine);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(pristine / "db")) {
    std::string extension = entry.path().extension().string();
    if ((extension == ".ldb" || extension == ".log") && fs::file_size(entry.path()) > 0) {
      files.push_back(entry.path().filename().string());
    }
  }
  ASSERT_EQ(files.size(), 2u) << "a table and a log";

  Outcome outcome;
  for (const std::string& file : files) sweep(pristine, file, stored, folder.path(), &outcome);
  EXPECT_GT(outcome.repairs, 500);
  EXPECT_EQ(outcome.stuck, "") << "worlds left that do not open after repair";
  EXPECT_EQ(outcome.wrong, "") << "maps listed with other contents than were stored";
  EXPECT_EQ(outcome.ghost, "") << "numbers listed that were never stored";
}

}  // namespace
