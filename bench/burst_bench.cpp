// A burst of "add" lines through one vellum-host console, fed as fast as the host reads them:
// how long each answer waits after the one before, the host's own peak memory, and how long the
// world takes to open again after the host is killed at the end of the burst.
//
//   burst/maps:N   one session per repetition; counters:
//     p99_ms, p999_ms, max_ms  the wait of an answer after the previous one (the first answer,
//                              which waits for the session to start, is start_ms)
//     maps_per_s               answers per second over the burst
//     peak_anon_kib            the host's largest RssAnon (its own memory), sampled every 5 ms
//     peak_rss_kib             the host's largest resident set, mapped table files included
//     reopen_ms                vellum-host opening the killed world and closing it again
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench_flags.h"
#include "latency_record.h"
#include "measured_process.h"
#include "peak_memory.h"
#include "scratch_folder.h"

#ifndef VELLUM_HOST_PROGRAM
#error "VELLUM_HOST_PROGRAM must name the vellum-host executable"
#endif

namespace vellum::bench {
namespace {

using Clock = std::chrono::steady_clock;

bool isNewMapNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos;
}

void burst(benchmark::State& state, const std::filesystem::path* pixelFile, std::int64_t maps) {
  TemporaryFolder folder(scratchRoot(), "vellum-burst");
  const std::filesystem::path commands = folder / "adds.txt";
  {
    std::ofstream out(commands);
    for (std::int64_t i = 0; i < maps; ++i) out << "add " << pixelFile->string() << '\n';
  }
  for ([[maybe_unused]] auto _ : state) {
    TemporaryFolder world(folder.path(), "world");
    const std::string worldDir = (world / "world").string();
    LatencyRecord waits;
    waits.reserve(static_cast<std::size_t>(maps));
    ChildProcess host({VELLUM_HOST_PROGRAM, "--world", worldDir, "console"}, {commands, {}});
    PeakMemory memory(host.pid());
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    double startMs = 0;
    std::int64_t good = 0;
    for (std::int64_t i = 0; i < maps; ++i) {
      std::optional<std::string> line = host.readLine();
      if (!line) break;
      Clock::time_point now = Clock::now();
      if (i == 0) {
        startMs = std::chrono::duration<double, std::milli>(now - start).count();
      } else {
        waits.add(now - last);
      }
      last = now;
      good += isNewMapNumber(*line) ? 1 : 0;
    }
    const double burstSeconds = std::chrono::duration<double>(last - start).count();
    // Killed right after its last answer: the world opens next with all it logged unflushed.
    ::kill(host.pid(), SIGKILL);
    host.wait();
    memory.stop();
    ChildExit reopen =
        runToEnd({VELLUM_HOST_PROGRAM, "--world", worldDir, "db", "keys", "no-such-prefix"});
    state.SetIterationTime(burstSeconds);
    if (good != maps || reopen.status != 0) {
      state.SkipWithError("the console did not answer every add, or the world did not reopen");
      break;
    }
    state.counters["start_ms"] = startMs;
    state.counters["p99_ms"] = waits.percentileMs(0.99);
    state.counters["p999_ms"] = waits.percentileMs(0.999);
    state.counters["max_ms"] = waits.maxMs();
    state.counters["maps_per_s"] = static_cast<double>(maps) / burstSeconds;
    state.counters["peak_anon_kib"] = static_cast<double>(memory.anonKiB());
    state.counters["peak_rss_kib"] = static_cast<double>(memory.rssKiB());
    state.counters["reopen_ms"] = reopen.seconds * 1e3;
  }
}

double largest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  BenchFlags flags(&argc, argv, {{"bursts", "10000,100000"}, {"repetitions", "1"}});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  TemporaryFolder files(scratchRoot(), "vellum-burst-files");
  const std::filesystem::path pixelFile = files / "picture.bin";
  writeFile(pixelFile, patternedPixelFile(3));
  std::vector<std::int64_t> bursts;
  const std::string& list = flags.text("bursts");
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = std::min(list.find(',', start), list.size());
    bursts.push_back(std::stoll(list.substr(start, end - start)));
    start = end + 1;
  }
  for (std::int64_t maps : bursts) {
    benchmark::RegisterBenchmark(("burst/maps:" + std::to_string(maps)).c_str(), burst, &pixelFile,
                                 maps)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(static_cast<int>(flags.number("repetitions")))
        ->ComputeStatistics("max", largest)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
