/*
 * Makes, opens, settles and copies the worlds that benchmarks run on. fillWorld turns pixel bytes
 * into records with storedRecordOf and puts them through LevelStorage, while settleWorld goes
 * straight to LevelDB through openRawDb. LevelDB locks an open database against a second opening,
 * so a handle from openRawDb must be destroyed before anything else opens that world.
 */
#include "stored_worlds.h"

#include <leveldb/db.h>
#include <leveldb/options.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "maps/map_placement.h"
#include "mc/level.h"
#include "mc/level_storage.h"
#include "mc/map_item_saved_data.h"
#include "mc/stored_map.h"
#include "world_db_options.h"

#ifndef VELLUM_MODS_DIR
#error "VELLUM_MODS_DIR must name the build's mods folder"
#endif

namespace vellum::bench {

hostapp::HostOptions sessionOptions(const std::filesystem::path& worldDir) {
  hostapp::HostOptions options;
  options.worldDir = worldDir;
  options.modsDirs = {VELLUM_MODS_DIR};
  return options;
}

std::unique_ptr<leveldb::DB> openRawDb(const std::filesystem::path& worldDir,
                                       bool createIfMissing) {
  leveldb::Options options = worldDatabaseOptions();
  options.create_if_missing = createIfMissing;
  // LevelDB makes only the last folder of its path, db, so the world folder has to exist first.
  if (createIfMissing) std::filesystem::create_directories(worldDir);
  leveldb::DB* db = nullptr;
  leveldb::Status status = leveldb::DB::Open(options, (worldDir / "db").string(), &db);
  if (!status.ok())
    throw std::runtime_error("cannot open " + worldDir.string() + ": " + status.ToString());
  return std::unique_ptr<leveldb::DB>(db);
}

double settleWorld(const std::filesystem::path& worldDir, std::chrono::seconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::unique_ptr<leveldb::DB> db = openRawDb(worldDir);
  // The statistics count the time and bytes of every compaction: unchanged for four looks a
  // quarter of a second apart, none ran in between.
  std::string last;
  // The first look differs from the empty last and counts as 0, so a quiet world takes five looks,
  // about 1.25 seconds. The limit is tested only between looks, so the wait can overrun it by
  // about one sleep.
  for (int unchanged = 0; unchanged < 4 && Clock::now() - start < limit;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::string stats;
    db->GetProperty("leveldb.stats", &stats);
    unchanged = stats == last ? unchanged + 1 : 0;
    last = stats;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string storedRecordOf(const std::string& pixelBytes, std::int64_t mapId) {
  StoredMap stored;
  stored.mapId = mapId;
  stored.locked = true;
  stored.scale = static_cast<std::int8_t>(kScaleAttribute);
  stored.xCenter = kOriginBlock.x;
  stored.zCenter = kOriginBlock.z;
  stored.pixels.resize(MapItemSavedData::kFacePixels);
  // Fewer bytes than a face leave the remaining pixels as resize made them; bytes past a full face
  // are ignored.
  std::memcpy(stored.pixels.data(), pixelBytes.data(),
              std::min(pixelBytes.size(), stored.pixels.size() * sizeof(std::uint32_t)));
  return encodeStoredMap(stored);
}

void fillWorld(const std::filesystem::path& worldDir, const std::string& pixelBytes,
               std::int64_t count) {
  std::unique_ptr<LevelStorage> storage = LevelStorage::open(worldDir);
  const std::int64_t first = Level::kFirstUniqueId;
  for (std::int64_t mapId = first; mapId < first + count; ++mapId) {
    storage->put(storedMapKey(mapId), storedRecordOf(pixelBytes, mapId), kMapCategory);
  }
  // The world's level.dat as its first start left it: worldStartCount 0xFFFFFFFE, the count the
  // next start takes (an 8-byte header, then a little-endian NBT compound with one Long).
  std::string levelDat("\x0a\0\0\0\x1e\0\0\0\x0a\0\0\x04\x0f\0worldStartCount", 29);
  // The explicit lengths keep the zero bytes, at which a plain C string would end. The value's 8
  // bytes and the compound's end byte complete the 30 (0x1e) bytes the header announces: 3 + 1 + 2
  // + 15 + 8 + 1.
  levelDat += std::string("\xfe\xff\xff\xff\0\0\0\0\0", 9);
  std::ofstream(worldDir / "level.dat", std::ios::binary) << levelDat;
}

void cloneWorld(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
    // The iterator gives a folder before its contents, so the target's parent already exists:
    // from/db/CURRENT becomes to/db/CURRENT.
    std::filesystem::path target = to / std::filesystem::relative(entry.path(), from);
    if (entry.is_directory()) {
      std::filesystem::create_directories(target);
    } else if (entry.path().extension() == ".ldb") {
      // Hard links need both worlds on one file system; across two this throws.
      std::filesystem::create_hard_link(entry.path(), target);
    } else {
      // LevelDB writes to its other files when it opens a database, so a link here would let a run
      // on the copy change the source world.
      std::filesystem::copy_file(entry.path(), target);
    }
  }
}

}  // namespace vellum::bench
