// One-shot vellum-host commands as whole processes, against the least such a command must do.
//
//   oneShotAdd          `vellum-host --world W add FILE`, one process per iteration, each on a
//                       fresh copy of a world of 100 maps, in a table, with an empty log
//                       (manual time: the whole process)
//   oneShotAddFloor     vellum-bench-one-put on the same: open the world's LevelDB database,
//                       read the file, one Put, close
//   oneShotHelp         `vellum-host --help`
#include <benchmark/benchmark.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_flags.h"
#include "measured_process.h"
#include "scratch_folder.h"

#ifndef VELLUM_HOST_PROGRAM
#error "VELLUM_HOST_PROGRAM must name the vellum-host executable"
#endif
#ifndef VELLUM_ONE_PUT_PROGRAM
#error "VELLUM_ONE_PUT_PROGRAM must name the vellum-bench-one-put executable"
#endif

namespace vellum::bench {
namespace {

// Maps in the world each one-shot run starts from.
constexpr int kWorldMaps = 100;

class Fixture {
 public:
  Fixture() : scratch_(scratchRoot(), "vellum-start-up") {
    writeFile(pixelFile(), patternedPixelFile(3));
    std::ofstream commands(scratch_ / "adds.txt");
    for (int i = 0; i < kWorldMaps; ++i) commands << "add " << pixelFile().string() << '\n';
    commands.close();
    ChildExit made = runToEnd({VELLUM_HOST_PROGRAM, "--world", templateWorld().string(), "console"},
                              scratch_ / "adds.txt");
    // Opened once more, so that the maps sit in a table and every run meets an empty log.
    ChildExit reopened =
        runToEnd({VELLUM_HOST_PROGRAM, "--world", templateWorld().string(), "list"});
    if (made.status != 0 || reopened.status != 0) {
      throw std::runtime_error("vellum-host could not make the world");
    }
  }
  [[nodiscard]] std::filesystem::path pixelFile() const { return scratch_ / "picture.bin"; }
  [[nodiscard]] std::filesystem::path templateWorld() const { return scratch_ / "template"; }
  [[nodiscard]] const std::filesystem::path& folder() const { return scratch_.path(); }

 private:
  TemporaryFolder scratch_;
};

// Times the command that makeCommand makes for a world folder, one whole process per
// iteration, each on a fresh copy of the fixture's world of kWorldMaps maps (copied untimed), so
// that every run of every command meets the same database.
template <class MakeCommand>
void timeProcesses(benchmark::State& state, Fixture* fixture, MakeCommand makeCommand) {
  for ([[maybe_unused]] auto _ : state) {
    TemporaryFolder world(fixture->folder(), "world");
    std::filesystem::copy(fixture->templateWorld(), world.path(),
                          std::filesystem::copy_options::recursive);
    ChildExit exit = runToEnd(makeCommand(world.path()));
    state.SetIterationTime(exit.seconds);
    if (exit.status != 0) {
      state.SkipWithError("a run failed");
      break;
    }
  }
}

void oneShotAdd(benchmark::State& state, Fixture* fixture) {
  timeProcesses(state, fixture, [&](const std::filesystem::path& world) {
    return std::vector<std::string>{VELLUM_HOST_PROGRAM, "--world", world.string(), "add",
                                    fixture->pixelFile().string()};
  });
}

void oneShotAddFloor(benchmark::State& state, Fixture* fixture) {
  timeProcesses(state, fixture, [&](const std::filesystem::path& world) {
    return std::vector<std::string>{VELLUM_ONE_PUT_PROGRAM, world.string(),
                                    fixture->pixelFile().string(), "map_-1"};
  });
}

void oneShotHelp(benchmark::State& state, Fixture* fixture) {
  timeProcesses(state, fixture, [](const std::filesystem::path&) {
    return std::vector<std::string>{VELLUM_HOST_PROGRAM, "--help"};
  });
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  BenchFlags flags(&argc, argv, {{"runs", "10"}, {"repetitions", "9"}});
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
