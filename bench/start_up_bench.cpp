// One-shot vellum-host commands as whole processes, against the least such a command must do.
//
//   oneShotAdd          `vellum-host --world W add FILE`, one process per iteration, on a world
//                       that each run adds one more map to (manual time: the whole process)
//   oneShotAddFloor     vellum-bench-one-put on a world of its own: open the LevelDB database,
//                       read the file, one Put, close
//   oneShotHelp         `vellum-host --help`
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_flags.h"
#include "child_process.h"
#include "pixel_files.h"
#include "scratch_folder.h"

#ifndef VELLUM_HOST_PROGRAM
#error "VELLUM_HOST_PROGRAM must name the vellum-host executable"
#endif
#ifndef VELLUM_ONE_PUT_PROGRAM
#error "VELLUM_ONE_PUT_PROGRAM must name the vellum-bench-one-put executable"
#endif

namespace vellum::bench {
namespace {

class Fixture {
 public:
  Fixture() : scratch_(scratchRoot(), "vellum-start-up") {
    writeBytes(pixelFile(), patternedPixels(3));
  }
  [[nodiscard]] std::filesystem::path pixelFile() const { return scratch_ / "picture.bin"; }
  [[nodiscard]] const std::filesystem::path& folder() const { return scratch_.path(); }

 private:
  ScratchFolder scratch_;
};

// Runs the command made for each iteration number, once before timing (making the world), then
// once per iteration, timing each whole process.
template <class MakeCommand>
void timeProcesses(benchmark::State& state, MakeCommand makeCommand) {
  int run = 0;
  if (runToEnd(makeCommand(run++)).status != 0) {
    state.SkipWithError("the first run failed");
    return;
  }
  for (auto _ : state) {
    ChildExit exit = runToEnd(makeCommand(run++));
    state.SetIterationTime(exit.seconds);
    if (exit.status != 0) {
      state.SkipWithError("a run failed");
      break;
    }
  }
}

void oneShotAdd(benchmark::State& state, Fixture* fixture) {
  ScratchFolder world(fixture->folder(), "world");
  timeProcesses(state, [&](int) {
    return std::vector<std::string>{VELLUM_HOST_PROGRAM, "--world", world.path().string(), "add",
                                    fixture->pixelFile().string()};
  });
}

void oneShotAddFloor(benchmark::State& state, Fixture* fixture) {
  ScratchFolder world(fixture->folder(), "world");
  timeProcesses(state, [&](int run) {
    return std::vector<std::string>{VELLUM_ONE_PUT_PROGRAM, world.path().string(),
                                    fixture->pixelFile().string(),
                                    "map_" + std::to_string(4294967296 + run)};
  });
}

void oneShotHelp(benchmark::State& state, Fixture*) {
  timeProcesses(state, [](int) { return std::vector<std::string>{VELLUM_HOST_PROGRAM, "--help"}; });
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  BenchFlags flags(&argc, argv, {{"runs", "40"}, {"repetitions", "3"}});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  Fixture fixture;
  for (auto [name, function] :
       {std::pair{"oneShotAdd", &oneShotAdd}, std::pair{"oneShotAddFloor", &oneShotAddFloor},
        std::pair{"oneShotHelp", &oneShotHelp}}) {
    benchmark::RegisterBenchmark(name, function, &fixture)
        ->UseManualTime()
        ->Iterations(flags.number("runs"))
        ->Repetitions(static_cast<int>(flags.number("repetitions")))
        ->DisplayAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
