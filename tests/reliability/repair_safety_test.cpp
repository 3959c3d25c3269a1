// Repair that never makes a world worse: a table whose index, metaindex or footer is damaged, or
// which is cut short, gives back every intact data block; and vellum-host's repair, killed or
// failed (ENOSPC, EIO) at one system call of its run under strace, leaves a world that lists at
// least what it listed before or what a clean repair keeps, never a wrong face, and a second
// repair reaches the clean result. The fault sweep is sampled; VELLUM_FULL_REPAIR_SWEEP=1 runs
// every fault point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "mc/level_storage.h"
#include "mc/stored_map.h"
#include "stored_records.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::mapRecord;
using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runProcess;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

namespace fs = std::filesystem;

using Maps = std::map<std::string, std::string>;  // key -> stored record

// Scratch worlds on a memory file system where there is one: these tests are about what repair
// keeps, and they sync hundreds of times.
fs::path scratchParent() { return vellum::testing::memoryTemporaryParent(); }

void putMaps(LevelStorage& storage, std::int64_t first, int count, Maps* stored) {
  for (std::int64_t mapId = first; mapId < first + count; ++mapId) {
    const std::string key = storedMapKey(mapId);
    (*stored)[key] = mapRecord(mapId, static_cast<unsigned>(mapId % 97));
    storage.put(key, (*stored)[key], kMapCategory);
  }
}

// Every map the world lists, or nothing when it does not open or cannot be walked.
std::optional<Maps> listedMaps(const fs::path& world) {
  try {
    StorageOptions options;
    options.mayCreate = false;
    std::unique_ptr<LevelStorage> storage = LevelStorage::open(world, options);
    Maps maps;
    storage->forEachKeyWithPrefix("map_", kMapCategory,
                                  [&](std::string_view number, std::string_view value) {
                                    maps["map_" + std::string(number)] = std::string(value);
                                  });
    return maps;
  } catch (const StorageError&) {
    return std::nullopt;
  }
}

// The maps of listed that are not stored as they were (a wrong face) or were never stored.
std::string wrongOrGhostMaps(const Maps& listed, const Maps& stored) {
  std::string found;
  for (const auto& [key, value] : listed) {
    auto expected = stored.find(key);
    if (expected == stored.end()) {
      found += " ghost " + key;
    } else if (expected->second != value) {
      found += " wrong " + key;
    }
  }
  return found;
}

bool holdsAll(const Maps& listed, const Maps& wanted) {
  return std::all_of(wanted.begin(), wanted.end(),
                     [&](const auto& entry) { return listed.count(entry.first) != 0; });
}

fs::path onlyFile(const fs::path& dbDir, const std::string& extension) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dbDir)) {
    if (entry.path().extension() == extension && fs::file_size(entry.path()) > 0) {
      found.push_back(entry.path());
    }
  }
  EXPECT_EQ(found.size(), 1u) << dbDir << " " << extension;
  return found.empty() ? fs::path() : found.front();
}

// ---------------------------------------------------------------------------------------------
// A table of eight maps, one data block each, damaged where LevelDB's repair cannot read it.

struct TableDamage {
  const char* name;
  // Damages the table's bytes; answers the offset up to which data blocks are intact.
  std::size_t (*damage)(std::string& table);
};

void flip(std::string& bytes, std::size_t at) { bytes[at] = static_cast<char>(bytes[at] ^ 0x10); }

const TableDamage kTableDamages[] = {
    {"FooterMagic",
     [](std::string& t) {
       flip(t, t.size() - 3);
       return t.size();
     }},
    {"FooterHandles",
     [](std::string& t) {
       flip(t, t.size() - 48);
       return t.size();
     }},
    // The index block ends just before the footer, its checksum and type byte before that.
    {"Index",
     [](std::string& t) {
       flip(t, t.size() - 48 - 5 - 6);
       return t.size();
     }},
    {"Metaindex",
     [](std::string& t) {
       flip(t, t.rfind("filter.leveldb") + 3);
       return t.size();
     }},
    {"CutAtThreeQuarters",
     [](std::string& t) {
       t.resize(t.size() * 3 / 4);
       return t.size();
     }},
};

class TableSalvageTest : public ::testing::TestWithParam<TableDamage> {};

TEST_P(TableSalvageTest, KeepsEveryMapOfItsIntactDataBlocks) {
  TemporaryFolder folder(scratchParent());
  const fs::path world = folder / "world";
  Maps stored;
  {
    std::unique_ptr<LevelStorage> storage = LevelStorage::open(world);
    putMaps(*storage, 1, 8, &stored);
  }
  LevelStorage::open(world).reset();  // the log becomes a table
  const fs::path table = onlyFile(world / "db", ".ldb");
  ASSERT_FALSE(table.empty());
  const std::string pristine = readFile(table);
  std::string damaged = pristine;
  const std::size_t intactUpTo = GetParam().damage(damaged);
  writeFile(table, damaged);

  // A map's block is intact when its record, the block's restart array (8 bytes) and its
  // trailer (5) lie before the damage: each record is a block of its own, stored uncompressed.
  Maps kept;
  for (const auto& [key, value] : stored) {
    const std::size_t at = pristine.find(value);
    ASSERT_NE(at, std::string::npos) << key;
    if (at + value.size() + 8 + 5 <= intactUpTo) kept[key] = value;
  }
  ASSERT_GE(kept.size(), 5u) << "the damage falls after most data blocks";

  RepairReport report = LevelStorage::repair(world);
  EXPECT_EQ(report.salvage.salvagedBlocks, kept.size());
  std::optional<Maps> listed = listedMaps(world);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, kept);
  EXPECT_TRUE(fs::exists(report.keptDatabase / table.filename())) << "the damaged table kept";
}

INSTANTIATE_TEST_SUITE_P(Damages, TableSalvageTest, ::testing::ValuesIn(kTableDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// vellum-host repair under strace, one fault at one system call.

struct DamagedWorld {
  const char* name;
  const char* extension;  // the file damaged: ".log" or ".ldb"
};

// Three maps in a table, three in the log, then one byte flipped in the middle of the file.
Maps makeDamagedWorld(const fs::path& world, const std::string& extension) {
  Maps stored;
  {
    std::unique_ptr<LevelStorage> storage = LevelStorage::open(world);
    putMaps(*storage, 1, 3, &stored);
  }
  {
    std::unique_ptr<LevelStorage> storage = LevelStorage::open(world);
    putMaps(*storage, 101, 3, &stored);
  }
  const fs::path file = onlyFile(world / "db", extension);
  std::string bytes = readFile(file);
  flip(bytes, bytes.size() / 3);
  writeFile(file, bytes);
  return stored;
}

void copyWorld(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// How many times a repair of world calls each of syscalls (all threads).
std::map<std::string, int> syscallCounts(const fs::path& world, const fs::path& trace,
                                         const std::string& syscalls) {
  ProcessResult traced =
      runProcess({"/usr/bin/strace", "-f", "-qq", "-o", trace.string(), "-e", "trace=" + syscalls,
                  VELLUM_HOST, "--world", world.string(), "repair"});
  EXPECT_EQ(traced.exitCode, 0) << traced.err;
  std::map<std::string, int> counts;
  std::istringstream lines(readFile(trace));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string pid;
    std::string call;
    words >> pid >> call;
    const std::size_t paren = call.find('(');
    if (paren != std::string::npos && line.find("resumed>") == std::string::npos) {
      ++counts[call.substr(0, paren)];
    }
  }
  return counts;
}

// The tables and logs of a database folder, by name, with their bytes.
std::map<std::string, std::string> databaseFiles(const fs::path& dbDir) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::directory_iterator entry(dbDir, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string extension = entry->path().extension().string();
    if (extension == ".ldb" || extension == ".log") {
      files[entry->path().filename().string()] = readFile(entry->path());
    }
  }
  return files;
}

struct FaultPoint {
  std::string syscall;
  int occurrence;
  std::string fault;  // strace's inject= action: "signal=KILL", "error=EIO", "error=ENOSPC"
};

class RepairFaultTest : public ::testing::TestWithParam<DamagedWorld> {};

TEST_P(RepairFaultTest, NoFaultMakesTheWorldWorseAndASecondRepairFinishes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own writes would take the injected faults, and LeakSanitizer cannot run
  // under a tracer.
  GTEST_SKIP() << "the sanitizers do not run under strace's fault injection";
#endif
  if (runProcess({"/usr/bin/strace", "-V"}).exitCode != 0) GTEST_SKIP() << "no strace";
  TemporaryFolder folder(scratchParent());
  const fs::path damaged = folder / "damaged";
  const Maps stored = makeDamagedWorld(damaged, GetParam().extension);
  copyWorld(damaged, folder / "listed");
  const std::optional<Maps> before = listedMaps(folder / "listed");  // an opening writes
  copyWorld(damaged, folder / "clean");
  ASSERT_EQ(runProcess({VELLUM_HOST, "--world", (folder / "clean").string(), "repair"}).exitCode,
            0);
  const std::optional<Maps> clean = listedMaps(folder / "clean");
  ASSERT_TRUE(clean.has_value());
  ASSERT_EQ(wrongOrGhostMaps(*clean, stored), "");
  ASSERT_GE(clean->size(), 4u);

  const std::string syscalls =
      "write,pwrite64,fsync,fdatasync,rename,renameat2,unlink,openat,getdents64,mkdir";
  copyWorld(damaged, folder / "counted");
  std::vector<FaultPoint> points;
  for (const auto& [call, count] :
       syscallCounts(folder / "counted", folder / "trace.txt", syscalls)) {
    for (int occurrence = 1; occurrence <= count; ++occurrence) {
      for (const char* fault : {"signal=KILL", "error=EIO", "error=ENOSPC"}) {
        points.push_back({call, occurrence, fault});
      }
    }
  }
  ASSERT_GT(points.size(), 100u);
  // A sample spread over every call and fault, unless the whole sweep is asked for.
  const char* full = std::getenv("VELLUM_FULL_REPAIR_SWEEP");
  std::size_t stride = full != nullptr && std::string(full) == "1" ? 1 : points.size() / 150;
  if (stride % 3 == 0) ++stride;  // so that the sample meets every kind of fault

  std::string worse;
  std::string unfinished;
  std::string silent;
  int injected = 0;
  for (std::size_t at = GetParam().extension[1] == 'l' ? 0 : stride / 2; at < points.size();
       at += stride) {
    const FaultPoint& point = points[at];
    const std::string where =
        " " + point.syscall + "#" + std::to_string(point.occurrence) + ":" + point.fault;
    const fs::path world = folder / "world";
    copyWorld(damaged, world);
    ProcessResult run =
        runProcess({"/usr/bin/strace", "-f", "-qq", "-o", (folder / "faulted.txt").string(), "-e",
                    "trace=" + point.syscall, "-e",
                    "inject=" + point.syscall + ":" + point.fault +
                        ":when=" + std::to_string(point.occurrence),
                    VELLUM_HOST, "--world", world.string(), "repair"});
    // strace counts each thread's calls apart: an occurrence no one thread reaches is no fault.
    const std::string trace = readFile(folder / "faulted.txt");
    if (trace.find("INJECTED") == std::string::npos &&
        trace.find("killed by SIGKILL") == std::string::npos) {
      continue;
    }
    ++injected;
    const bool asItWas = databaseFiles(world / "db") == databaseFiles(damaged / "db");
    std::optional<Maps> after = listedMaps(world);
    if (run.exitCode == 0) {
      if (after != clean) worse += where + " (exit 0 without the clean result)";
    } else if (after) {
      const std::string wrong = wrongOrGhostMaps(*after, stored);
      if (!wrong.empty()) worse += where + wrong;
      if (!holdsAll(*after, *clean) && !(before && holdsAll(*after, *before))) {
        worse += where + " (fewer maps)";
      }
    } else if (before) {
      worse += where + " (no longer opens)";
    } else if (!asItWas) {
      worse += where + " (neither the database as it was nor the repaired one)";
    }
    if (run.exitCode > 0 && run.err.empty()) silent += where;
    try {
      LevelStorage::repair(world);
      if (listedMaps(world) != clean) unfinished += where;
    } catch (const StorageError& error) {
      unfinished += where + " (" + error.what() + ")";
    }
  }
  EXPECT_GE(injected, 20);
  EXPECT_EQ(worse, "") << "faults that left the world worse";
  EXPECT_EQ(unfinished, "") << "faults after which a second repair did not reach the clean result";
  EXPECT_EQ(silent, "") << "failures that said nothing";
}

INSTANTIATE_TEST_SUITE_P(Worlds, RepairFaultTest,
                         ::testing::Values(DamagedWorld{"DamagedLog", ".log"},
                                           DamagedWorld{"DamagedTable", ".ldb"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
