// The remote functions end to end, in process: the plugin loaded through the mod loader and
// called through RemoteCall::importAs, each against the bare LevelDB work it has to do.
//
//   addMap/maps:N          N calls on a fresh world with one connected client, one per
//                          iteration; counters p99_ms, max_ms
//   addMapNoClient/maps:N  the same with no client connected
//   addMapFloor/maps:N     per map: open + one read of the file + close + one Put of the record,
//                          LevelDB alone with the world's options
//   addMapFloor/check:get/maps:N  the same with a checked Get of the key before the Put, as addMap
//                          checks that no map is stored under a new number
//   getMapList/maps:N      one whole listing per iteration
//   getMapListFloor/maps:N a raw iteration over the map keys, parsing each number, with block
//                          checksums verified as the storage verifies them
//   delMap/maps:N          N calls, each deleting one stored map
//   delMapFloor/check:C/maps:N  for each of the same keys, an existence check C (seek: an
//                          iterator seek; get: a Get, which copies the value; none: no check)
//                          with checksums verified, then a raw Delete
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <string_view>
#include <vector>

#include "bench_flags.h"
#include "host_session.h"
#include "latency_record.h"
#include "mc/level.h"
#include "mc/level_storage.h"
#include "mc/stored_map.h"
#include "scratch_folder.h"
#include "stored_worlds.h"
#include "vellum/map_key.h"

namespace vellum::bench {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What every benchmark here shares: the scratch folder, the picture, and worlds filled once.
class Fixture {
 public:
  explicit Fixture(unsigned repetitions)
      : repetitions_(repetitions), scratch_(scratchRoot(), "vellum-calls") {
    writeFile(pixelFile(), patternedPixelFile(1));
  }

  [[nodiscard]] std::filesystem::path pixelFile() const { return scratch_ / "picture.bin"; }
  [[nodiscard]] const std::filesystem::path& folder() const { return scratch_.path(); }
  [[nodiscard]] unsigned repetitions() const { return repetitions_; }

  // A world holding count maps, made on first use and kept for the program's life. Callers
  // that change it work on a clone.
  const std::filesystem::path& filledWorld(std::int64_t count) {
    auto found = filled_.find(count);
    if (found != filled_.end()) return found->second;
    std::filesystem::path world = scratch_ / ("filled-" + std::to_string(count));
    fillWorld(world, readFile(pixelFile()), count);
    return filled_.emplace(count, world).first->second;
  }

 private:
  unsigned repetitions_;
  TemporaryFolder scratch_;
  std::map<std::int64_t, std::filesystem::path> filled_;
};

void addMapPath(benchmark::State& state, Fixture* fixture, int clients) {
  TemporaryFolder world(fixture->folder(), "world");
  Clock::time_point starting = Clock::now();
  hostapp::HostOptions options = sessionOptions(world.path());
  options.clients = clients;
  auto session = std::make_unique<hostapp::HostSession>(options, std::cerr);
  const double startMs = millisecondsSince(starting);
  const std::string path = fixture->pixelFile().string();
  LatencyRecord latencies;
  latencies.reserve(static_cast<std::size_t>(state.max_iterations));
  for ([[maybe_unused]] auto _ : state) {
    Clock::time_point start = Clock::now();
    std::int64_t mapId = session->addMap(path);
    latencies.add(Clock::now() - start);
    if (mapId == -1) {  // new numbers are negative too; -1 is the error value
      state.SkipWithError("addMap answered an error value");
      break;
    }
  }
  Clock::time_point stopping = Clock::now();
  session.reset();
  state.counters["p99_ms"] = latencies.percentileMs(0.99);
  state.counters["max_ms"] = latencies.maxMs();
  state.counters["start_ms"] = startMs;
  state.counters["stop_ms"] = millisecondsSince(stopping);
}

void addMapFloor(benchmark::State& state, Fixture* fixture, bool checkUnused) {
  TemporaryFolder world(fixture->folder(), "world");
  std::unique_ptr<leveldb::DB> db = openRawDb(world.path(), /*createIfMissing=*/true);
  leveldb::ReadOptions checked;
  checked.verify_checksums = true;
  checked.fill_cache = false;
  std::string found;
  const std::string path = fixture->pixelFile().string();
  const std::string record = storedRecordOf(readFile(path), Level::kFirstUniqueId);
  std::vector<char> buffer(kFaceBytes);
  std::int64_t mapId = Level::kFirstUniqueId;
  for ([[maybe_unused]] auto _ : state) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
    ::close(descriptor);
    if (got != static_cast<ssize_t>(buffer.size())) {
      state.SkipWithError("short read");
      break;
    }
    std::string key = storedMapKey(mapId++);
    if (checkUnused && !db->Get(checked, key, &found).IsNotFound()) {
      state.SkipWithError("a new number is stored already");
      break;
    }
    if (!db->Put(leveldb::WriteOptions(), key, record).ok()) {
      state.SkipWithError("a Put failed");
      break;
    }
  }
}

void getMapListPath(benchmark::State& state, Fixture* fixture, std::int64_t count) {
  hostapp::HostSession session(sessionOptions(fixture->filledWorld(count)), std::cerr);
  for ([[maybe_unused]] auto _ : state) {
    std::vector<std::int64_t> mapIds = session.getMapList();
    if (static_cast<std::int64_t>(mapIds.size()) != count) {
      state.SkipWithError("getMapList missed maps");
      break;
    }
    benchmark::DoNotOptimize(mapIds.data());
  }
}

void getMapListFloor(benchmark::State& state, Fixture* fixture, std::int64_t count) {
  std::unique_ptr<leveldb::DB> db = openRawDb(fixture->filledWorld(count));
  const std::string prefix(kMapKeyPrefix);
  leveldb::ReadOptions readOptions;
  readOptions.fill_cache = false;
  readOptions.verify_checksums = true;
  for ([[maybe_unused]] auto _ : state) {
    std::vector<std::int64_t> mapIds;
    std::unique_ptr<leveldb::Iterator> iterator(db->NewIterator(readOptions));
    for (iterator->Seek(prefix); iterator->Valid() && iterator->key().starts_with(prefix);
         iterator->Next()) {
      leveldb::Slice key = iterator->key();
      // The exact reading, the cheapest: the filled world holds only keys storedMapKey wrote.
      if (auto mapId = exactMapNumber(
              std::string_view(key.data(), key.size()).substr(kMapKeyPrefix.size()))) {
        mapIds.push_back(*mapId);
      }
    }
    if (static_cast<std::int64_t>(mapIds.size()) != count) {
      state.SkipWithError("the raw walk missed maps");
      break;
    }
    benchmark::DoNotOptimize(mapIds.data());
  }
}

void delMapPath(benchmark::State& state, Fixture* fixture) {
  TemporaryFolder world(fixture->folder(), "world");
  cloneWorld(fixture->filledWorld(state.max_iterations), world.path());
  hostapp::HostSession session(sessionOptions(world.path()), std::cerr);
  std::int64_t mapId = Level::kFirstUniqueId;
  for ([[maybe_unused]] auto _ : state) {
    if (!session.delMap(mapId++)) {
      state.SkipWithError("delMap found no map");
      break;
    }
  }
}

// How a floor of delMap learns whether the key is stored before deleting it.
enum class ExistenceCheck { kNone, kSeek, kGet };

// Whether key is stored, found as check says, reading with checksums verified as the storage
// does (a damaged block must not answer); for kNone, true without looking.
bool isStored(leveldb::DB& db, const std::string& key, ExistenceCheck check, std::string* scratch) {
  leveldb::ReadOptions readOptions;
  readOptions.verify_checksums = true;
  readOptions.fill_cache = false;
  switch (check) {
    case ExistenceCheck::kNone:
      return true;
    case ExistenceCheck::kSeek: {
      std::unique_ptr<leveldb::Iterator> iterator(db.NewIterator(readOptions));
      iterator->Seek(key);
      return iterator->Valid() && iterator->key() == leveldb::Slice(key);
    }
    case ExistenceCheck::kGet:
      return db.Get(readOptions, key, scratch).ok();
  }
  return false;
}

// delMap's floor: the existence check (delMap must answer whether the map was there), then a
// raw Delete of the key.
void delMapFloor(benchmark::State& state, Fixture* fixture, ExistenceCheck check) {
  TemporaryFolder world(fixture->folder(), "world");
  cloneWorld(fixture->filledWorld(state.max_iterations), world.path());
  std::unique_ptr<leveldb::DB> db = openRawDb(world.path());
  std::int64_t mapId = Level::kFirstUniqueId;
  std::string scratch;
  for ([[maybe_unused]] auto _ : state) {
    const std::string key = storedMapKey(mapId++);
    if (!isStored(*db, key, check, &scratch)) {
      state.SkipWithError("the key was not found");
      break;
    }
    leveldb::Status status = db->Delete(leveldb::WriteOptions(), key);
    if (!status.ok()) {
      state.SkipWithError("Delete failed");
      break;
    }
  }
}

double largest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Registers name/maps:count running function with extra arguments, with the shared settings.
template <class Function, class... Arguments>
benchmark::internal::Benchmark* add(const std::string& name, std::int64_t count,
                                    std::int64_t iterations, Fixture* fixture, Function function,
                                    Arguments... arguments) {
  return benchmark::RegisterBenchmark((name + "/maps:" + std::to_string(count)).c_str(), function,
                                      fixture, arguments...)
      ->Iterations(iterations)
      ->Repetitions(static_cast<int>(fixture->repetitions()))
      ->DisplayAggregatesOnly(true)
      ->ComputeStatistics("max", largest)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  BenchFlags flags(&argc, argv,
                   {{"maps", "10000"},
                    {"large_maps", "100000"},
                    {"repetitions", "3"},
                    {"list_iterations", "3"}});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const std::int64_t maps = flags.number("maps");
  const std::int64_t largeMaps = flags.number("large_maps");
  const std::int64_t listIterations = flags.number("list_iterations");
  Fixture fixture(static_cast<unsigned>(flags.number("repetitions")));

  add("addMap", maps, maps, &fixture, addMapPath, 1);
  add("addMapNoClient", maps, maps, &fixture, addMapPath, 0);
  add("addMapFloor", maps, maps, &fixture, addMapFloor, false);
  add("addMapFloor/check:get", maps, maps, &fixture, addMapFloor, true);
  for (std::int64_t count : {maps, largeMaps}) {
    add("getMapList", count, listIterations, &fixture, getMapListPath, count)
        ->Unit(benchmark::kMillisecond);
    add("getMapListFloor", count, listIterations, &fixture, getMapListFloor, count)
        ->Unit(benchmark::kMillisecond);
  }
  add("delMap", maps, maps, &fixture, delMapPath);
  add("delMapFloor/check:seek", maps, maps, &fixture, delMapFloor, ExistenceCheck::kSeek);
  add("delMapFloor/check:get", maps, maps, &fixture, delMapFloor, ExistenceCheck::kGet);
  add("delMapFloor/check:none", maps, maps, &fixture, delMapFloor, ExistenceCheck::kNone);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
