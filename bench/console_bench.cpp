// vellum-host's console as a whole process: the time of N "add" lines from start to exit, and
// the memory the host holds as a long session goes on.
//
//   console/maps:N        one process run per iteration (manual time: the whole process)
//   consoleFloor/maps:N   vellum-bench-raw-growth making the same N puts on a new database, as a
//                         whole process: LevelDB alone with the world's options, each put
//                         reading the pixel file first as the console's add reads it
//   consoleMemory/maps:N  one session of N adds; counters rss_<k>_kib after k results
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_flags.h"
#include "measured_process.h"
#include "scratch_folder.h"
#include "vellum/map_key.h"

#ifndef VELLUM_HOST_PROGRAM
#error "VELLUM_HOST_PROGRAM must name the vellum-host executable"
#endif
#ifndef VELLUM_RAW_GROWTH_PROGRAM
#error "VELLUM_RAW_GROWTH_PROGRAM must name the vellum-bench-raw-growth executable"
#endif

namespace vellum::bench {
namespace {

struct Settings {
  std::int64_t maps = 0;
  std::int64_t sessionMaps = 0;
  std::int64_t baselineMaps = 0;
};

class Fixture {
 public:
  Fixture() : scratch_(scratchRoot(), "vellum-console") {
    writeFile(pixelFile(), patternedPixelFile(2));
  }
  [[nodiscard]] std::filesystem::path pixelFile() const { return scratch_ / "picture.bin"; }
  [[nodiscard]] const std::filesystem::path& folder() const { return scratch_.path(); }

 private:
  TemporaryFolder scratch_;
};

std::vector<std::string> hostCommand(const std::filesystem::path& world) {
  return {VELLUM_HOST_PROGRAM, "--world", world.string(), "console"};
}

// The first number the server hands out in a new world (Level::kFirstUniqueId: start count
// 0xFFFFFFFF, first of its numbers).
constexpr std::int64_t kFirstMapNumber =
    static_cast<std::int64_t>((std::uint64_t{0xFFFFFFFF} << 32) | 1);

// True when text is a map number the server hands out: negative, outside the 32-bit range (so
// never the error value -1).
bool isNewMapNumber(const std::string& text) {
  static_assert(kFirstMapNumber < -(std::int64_t{1} << 31));
  return text.size() >= 11 && text[0] == '-' &&
         text.find_first_not_of("0123456789", 1) == std::string::npos;
}

void consoleAdds(benchmark::State& state, Fixture* fixture, std::int64_t maps) {
  const std::filesystem::path commands = fixture->folder() / "adds.txt";
  {
    std::ofstream out(commands);
    for (std::int64_t i = 0; i < maps; ++i) out << "add " << fixture->pixelFile().string() << '\n';
  }
  for ([[maybe_unused]] auto _ : state) {
    TemporaryFolder world(fixture->folder(), "world");
    const std::filesystem::path results = world / "results.txt";
    ChildExit exit = runToEnd(hostCommand(world / "world"), commands, results);
    state.SetIterationTime(exit.seconds);
    std::ifstream in(results);
    std::int64_t good = 0;
    for (std::string line; std::getline(in, line);) good += isNewMapNumber(line) ? 1 : 0;
    if (exit.status != 0 || good != maps) {
      state.SkipWithError("the console did not add every map");
      break;
    }
  }
}

void consoleFloor(benchmark::State& state, Fixture* fixture, std::int64_t maps) {
  // The keys a console on a new world stores its first maps under.
  const std::filesystem::path writes = fixture->folder() / "floor-writes.txt";
  {
    std::ofstream out(writes);
    for (std::int64_t i = 0; i < maps; ++i)
      out << "put " << storedMapKey(kFirstMapNumber + i) << '\n';
  }
  for ([[maybe_unused]] auto _ : state) {
    TemporaryFolder world(fixture->folder(), "world");
    ChildExit exit = runToEnd({VELLUM_RAW_GROWTH_PROGRAM, (world / "world").string(),
                               fixture->pixelFile().string(), writes.string()});
    state.SetIterationTime(exit.seconds);
    if (exit.status != 0) {
      state.SkipWithError("vellum-bench-raw-growth failed");
      break;
    }
  }
}

// Waits until the resident size of pid has stayed the same for a few looks, so that what is
// measured is what the host holds at rest, not a flush in flight.
long settledResidentKiB(pid_t pid) {
  long last = residentKiB(pid, "VmRSS");
  for (int same = 0, looks = 0; same < 3 && looks < 50; ++looks) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long now = residentKiB(pid, "VmRSS");
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

void consoleMemory(benchmark::State& state, Fixture* fixture, Settings settings) {
  const std::int64_t middle = settings.sessionMaps / 2;
  for ([[maybe_unused]] auto _ : state) {
    TemporaryFolder world(fixture->folder(), "world");
    ChildProcess host(hostCommand(world / "world"), {});
    const std::string line = "add " + fixture->pixelFile().string() + "\n";
    constexpr std::int64_t kBatch = 500;  // lines in flight: well under a pipe's buffer
    bool failed = false;
    for (std::int64_t done = 0; done < settings.sessionMaps && !failed;) {
      std::int64_t batch =
          std::min({kBatch, settings.sessionMaps - done,
                    done < settings.baselineMaps ? settings.baselineMaps - done : kBatch});
      std::string lines;
      for (std::int64_t i = 0; i < batch; ++i) lines += line;
      host.write(lines);
      for (std::int64_t i = 0; i < batch; ++i) {
        std::optional<std::string> result = host.readLine();
        if (!result || !isNewMapNumber(*result)) failed = true;
      }
      done += batch;
      if (done == settings.baselineMaps || done == middle || done == settings.sessionMaps) {
        std::string key = "rss_" + std::to_string(done) + "_kib";
        state.counters[key] = static_cast<double>(settledResidentKiB(host.pid()));
        state.counters["anon_" + std::to_string(done) + "_kib"] =
            static_cast<double>(residentKiB(host.pid(), "RssAnon"));
      }
    }
    ChildExit exit = host.wait();
    state.SetIterationTime(exit.seconds);
    if (failed || exit.status != 0) {
      state.SkipWithError("the console session failed");
      break;
    }
  }
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  BenchFlags flags(&argc, argv,
                   {{"maps", "10000"},
                    {"session_maps", "100000"},
                    {"baseline_maps", "1000"},
                    {"repetitions", "3"}});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  Settings settings{flags.number("maps"), flags.number("session_maps"),
                    flags.number("baseline_maps")};
  Fixture fixture;
  benchmark::RegisterBenchmark(("console/maps:" + std::to_string(settings.maps)).c_str(),
                               consoleAdds, &fixture, settings.maps)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(static_cast<int>(flags.number("repetitions")))
      ->DisplayAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("consoleFloor/maps:" + std::to_string(settings.maps)).c_str(),
                               consoleFloor, &fixture, settings.maps)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(static_cast<int>(flags.number("repetitions")))
      ->DisplayAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      ("consoleMemory/maps:" + std::to_string(settings.sessionMaps)).c_str(), consoleMemory,
      &fixture, settings)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
