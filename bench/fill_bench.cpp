// Filling one face from a pixel file, as the plugin does it (PixelFile, then fillFromStream
// into the record), against the bare system calls that have to happen anyway.
//
//   fill/keepAlpha:K       open, one read into the record, alpha pass (K = 0), close
//   fillFloor/keepAlpha:K  POSIX open + one read into a plain buffer + close, plus the OR pass
//                          for K = 0
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "bench_flags.h"
#include "maps/pixel_file.h"
#include "maps/pixel_writer.h"
#include "mc/map_item_saved_data.h"
#include "scratch_folder.h"

namespace vellum::bench {
namespace {

void fillPath(benchmark::State& state, const std::string* path, bool keepAlpha) {
  auto record = std::make_unique<MapItemSavedData>(1);
  for ([[maybe_unused]] auto _ : state) {
    PixelFile file(*path);
    fillFromStream(*record, file.stream(), keepAlpha);
    benchmark::DoNotOptimize(record->pixels.data());
    benchmark::ClobberMemory();
  }
}

void fillFloor(benchmark::State& state, const std::string* path, bool keepAlpha) {
  auto pixels = std::make_unique<std::array<std::uint32_t, kFaceBytes / 4>>();
  for ([[maybe_unused]] auto _ : state) {
    int descriptor = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = ::read(descriptor, pixels->data(), kFaceBytes);
    ::close(descriptor);
    if (got != static_cast<ssize_t>(kFaceBytes)) {
      state.SkipWithError("short read");
      break;
    }
    if (!keepAlpha) {
      for (std::uint32_t& pixel : *pixels) pixel |= 0xFF000000u;
    }
    benchmark::DoNotOptimize(pixels->data());
    benchmark::ClobberMemory();
  }
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  BenchFlags flags(&argc, argv, {{"repetitions", "5"}});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  TemporaryFolder scratch(scratchRoot(), "vellum-fill");
  const std::string path = (scratch / "picture.bin").string();
  writeFile(path, patternedPixelFile(3));
  for (bool keepAlpha : {true, false}) {
    const std::string suffix = keepAlpha ? "/keepAlpha:1" : "/keepAlpha:0";
    benchmark::RegisterBenchmark(("fill" + suffix).c_str(), fillPath, &path, keepAlpha)
        ->Repetitions(static_cast<int>(flags.number("repetitions")))
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark(("fillFloor" + suffix).c_str(), fillFloor, &path, keepAlpha)
        ->Repetitions(static_cast<int>(flags.number("repetitions")))
        ->DisplayAggregatesOnly(true);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
