// vellum-convert against its peers in their fastest forms (ImageMagick's -thumbnail with a
// JPEG size hint, Pillow's draft + thumbnail, vipsthumbnail), each a whole process on the same
// 4000 x 3000 JPEG, drawn here by vellum-demo-picture and encoded by the vips tool; and a batch
// of 100 such pictures in one process, vellum-convert -o against a Pillow loop.
//
//   convert/<tool>  one process run (manual time), registered once per round; counter
//                   peak_kib, its largest resident set
//   batch/<tool>    the same for the batch of --batch pictures; batch/vellumOneThreadTmpfs
//                   the one-thread batch written to /dev/shm, where syncing costs nothing
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench_flags.h"
#include "measured_process.h"
#include "scratch_folder.h"

#if !defined(VELLUM_CONVERT_PROGRAM) || !defined(VELLUM_DEMO_PICTURE_PROGRAM)
#error "VELLUM_CONVERT_PROGRAM and VELLUM_DEMO_PICTURE_PROGRAM must name the tools"
#endif

namespace vellum::bench {
namespace {

// The command to run, given the picture and a scratch folder for its output, and the name and
// byte count of the output it must leave there.
struct Conversion {
  std::function<std::vector<std::string>(const std::string& picture,
                                         const std::filesystem::path& out)>
      command;
  std::string output;
  std::uintmax_t outputBytes = 0;  // 0: any
};

void convertOnce(benchmark::State& state, const std::filesystem::path* picture,
                 const TemporaryFolder* scratch, Conversion conversion) {
  long peak = 0;
  for (auto _ : state) {
    TemporaryFolder out(scratch->path(), "out");
    ChildExit exit = runToEnd(conversion.command(picture->string(), out.path()));
    state.SetIterationTime(exit.seconds);
    peak = std::max(peak, exit.peakResidentKiB);
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(out / conversion.output, error);
    if (exit.status != 0 || error ||
        (conversion.outputBytes != 0 && size != conversion.outputBytes)) {
      const std::string outcome =
          "exit status " + std::to_string(exit.status) + ", " +
          (error ? "no " + conversion.output
                 : conversion.output + " of " + std::to_string(size) + " bytes");
      state.SkipWithError(
          ("the conversion failed or left no output of the right size (" + outcome + ")").c_str());
      break;
    }
  }
  state.counters["peak_kib"] = static_cast<double>(peak);
}

// Pillow's fastest way to a 128 x 128 face: draft (the JPEG decoded at 1/8 size), thumbnail,
// centred on a transparent face. argv: OUT_DIR PICTURE...
constexpr const char* kPillowScript = R"(import os, sys
from PIL import Image
out = sys.argv[1]
for path in sys.argv[2:]:
    picture = Image.open(path)
    picture.draft('RGB', (128, 128))
    picture.thumbnail((128, 128))
    face = Image.new('RGBA', (128, 128), (0, 0, 0, 0))
    face.paste(picture, ((128 - picture.width) // 2, (128 - picture.height) // 2))
    name = os.path.splitext(os.path.basename(path))[0] + '.bin'
    with open(os.path.join(out, name), 'wb') as f:
        f.write(face.tobytes())
)";

// The Python that has Pillow (Debian's python3-pil), or empty.
std::string pillowPython() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    if (runToEnd({python, "-c", "import PIL"}).status == 0) return python;
  }
  return {};
}

// Draws the test picture: the demo landscape at 4000 x 3000, as a JPEG of quality 90.
std::filesystem::path drawPicture(const TemporaryFolder& scratch) {
  const std::filesystem::path png = scratch / "landscape.png";
  const std::filesystem::path jpeg = scratch / "landscape.jpg";
  if (runToEnd({VELLUM_DEMO_PICTURE_PROGRAM, "--width", "4000", "--height", "3000", png.string()})
              .status != 0 ||
      runToEnd({"vips", "jpegsave", png.string(), jpeg.string(), "--Q", "90"}).status != 0) {
    throw std::runtime_error("cannot draw the test picture");
  }
  return jpeg;
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  BenchFlags flags(&argc, argv, {{"repetitions", "7"}, {"batch", "100"}});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  TemporaryFolder scratch(scratchRoot(), "vellum-convert");
  const std::filesystem::path picture = drawPicture(scratch);
  const std::filesystem::path pillowScript = scratch / "pillow_faces.py";
  std::ofstream(pillowScript) << kPillowScript;
  const std::string python = pillowPython();
  if (python.empty()) std::cerr << "no Python with Pillow (python3-pil): its rows are left out\n";
  // The batch: copies of the picture under their own names, so that each is opened afresh.
  std::vector<std::string> batch;
  for (long long i = 0; i < flags.number("batch"); ++i) {
    const std::filesystem::path copy = scratch / ("batch" + std::to_string(i) + ".jpg");
    std::filesystem::copy_file(picture, copy);
    batch.push_back(copy.string());
  }

  using Path = std::filesystem::path;
  std::vector<std::pair<std::string, Conversion>> conversions = {
      {"vellum",
       {[](const std::string& in, const Path& out) {
          return std::vector<std::string>{VELLUM_CONVERT_PROGRAM, in, (out / "face.bin").string()};
        },
        "face.bin", vellum::kFaceBytes}},
      {"vellumGrid4x4",
       {[](const std::string& in, const Path& out) {
          return std::vector<std::string>{VELLUM_CONVERT_PROGRAM, "--grid", "4x4", in,
                                          (out / "poster.bin").string()};
        },
        "poster-3-3.bin", vellum::kFaceBytes}},
      // ImageMagick at its fastest: the JPEG decoded at a reduced size, -thumbnail (which also
      // drops the metadata), contained in 128 x 128 on transparent as vellum-convert does.
      {"imagemagick",
       {[](const std::string& in, const Path& out) {
          return std::vector<std::string>{"convert",
                                          "-define",
                                          "jpeg:size=256x256",
                                          in,
                                          "-thumbnail",
                                          "128x128",
                                          "-background",
                                          "none",
                                          "-gravity",
                                          "center",
                                          "-extent",
                                          "128x128",
                                          "rgba:" + (out / "face.rgba").string()};
        },
        "face.rgba", vellum::kFaceBytes}},
      {"vipsthumbnail",
       {[](const std::string& in, const Path& out) {
          return std::vector<std::string>{"vipsthumbnail", in,   "-s",
                                          "128x128!",      "-o", (out / "face.png").string()};
        },
        "face.png", 0}},
  };
  std::vector<std::pair<std::string, Conversion>> batches = {
      {"vellum",
       {[&batch](const std::string&, const Path& out) {
          std::vector<std::string> argv = {VELLUM_CONVERT_PROGRAM, "-o", out.string()};
          argv.insert(argv.end(), batch.begin(), batch.end());
          return argv;
        },
        "batch0.bin", vellum::kFaceBytes}},
      {"vellumOneThread",
       {[&batch](const std::string&, const Path& out) {
          std::vector<std::string> argv = {VELLUM_CONVERT_PROGRAM, "-j", "1", "-o", out.string()};
          argv.insert(argv.end(), batch.begin(), batch.end());
          return argv;
        },
        "batch0.bin", vellum::kFaceBytes}},
  };
  if (!python.empty()) {
    conversions.push_back(
        {"pillow",
         {[&](const std::string& in, const Path& out) {
            return std::vector<std::string>{python, pillowScript.string(), out.string(), in};
          },
          "landscape.bin", vellum::kFaceBytes}});
    batches.push_back(
        {"pillow",
         {[&](const std::string&, const Path& out) {
            std::vector<std::string> argv = {python, pillowScript.string(), out.string()};
            argv.insert(argv.end(), batch.begin(), batch.end());
            return argv;
          },
          "batch0.bin", vellum::kFaceBytes}});
  }
  // One run of each tool in turn, round after round, so that a change in the machine's load
  // falls on all of them alike; the report takes each tool's median and largest peak.
  // The one-thread batch once more into memory, where a sync costs nothing: what the batch's
  // flush to disk costs is the difference.
  std::optional<TemporaryFolder> memoryScratch;
  if (std::filesystem::is_directory("/dev/shm"))
    memoryScratch.emplace("/dev/shm", "vellum-convert");
  for (long long round = 0; round < flags.number("repetitions"); ++round) {
    for (const auto& [name, conversion] : conversions) {
      benchmark::RegisterBenchmark(("convert/" + name).c_str(), convertOnce, &picture, &scratch,
                                   conversion)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
    for (const auto& [name, conversion] : batches) {
      benchmark::RegisterBenchmark(("batch/" + name).c_str(), convertOnce, &picture, &scratch,
                                   conversion)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
    if (memoryScratch) {
      const auto oneThread = std::find_if(batches.begin(), batches.end(), [](const auto& batch) {
        return batch.first == "vellumOneThread";
      });
      benchmark::RegisterBenchmark("batch/vellumOneThreadTmpfs", convertOnce, &picture,
                                   &*memoryScratch, oneThread->second)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
