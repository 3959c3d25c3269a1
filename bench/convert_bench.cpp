// vellum-convert against its peers in their fastest forms (ImageMagick's -thumbnail with a
// JPEG size hint, Pillow's draft + thumbnail, vipsthumbnail), each a whole process on the same
// 4000 x 3000 JPEGs: the demo picture (vellum-demo-picture, quality 90, full chroma) and a photo
// (the demo picture with sensor-like noise, quality 90, 4:2:0, about 5 MB), both encoded by the
// vips tool; and a batch of 100 demo pictures in one process, vellum-convert -o against a Pillow
// loop.
//
//   convert/<tool>  one process run on the demo picture (manual time), registered once per
//                   round (--repetitions rounds, at least five); counter peak_kib, its largest
//                   resident set, and for the tools that contain the picture in a face as
//                   vellum-convert does, psnr_db: the face's peak signal-to-noise ratio over the
//                   picture's part against Pillow's Lanczos resize of the whole-resolution picture
//   photo/<tool>    the same on the photo
//   batch/<tool>    the same for the batch of --batch pictures, --repetitions rounds of them
//                   (interleaved with the first rounds of the others); batch/vellumOneThreadTmpfs
//                   the one-thread batch written to /dev/shm, where syncing costs nothing
//   limit/<format>  one process on a picture at the pixel limit (a lossless WebP 16383 x 16383,
//                   a GIF 16000 x 16000, PNGs 16384 x 16384 without and with alpha, a JPEG
//                   16384 x 16384), once; counter peak_kib, and refused: 1 when the converter
//                   refused the picture (exit 1) rather than converting it
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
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
  // The output's quality in dB, for tools whose output is a raw RGBA face; empty for others.
  std::function<std::optional<double>(const std::filesystem::path& output)> quality{};
};

void convertOnce(benchmark::State& state, const std::filesystem::path* picture,
                 const TemporaryFolder* scratch, const Conversion& conversion) {
  long peak = 0;
  std::optional<double> decibels;
  for ([[maybe_unused]] auto _ : state) {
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
    if (conversion.quality) decibels = conversion.quality(out / conversion.output);
  }
  state.counters["peak_kib"] = static_cast<double>(peak);
  if (decibels) state.counters["psnr_db"] = *decibels;
}

// A picture at the pixel limit: its peak memory, whether converted or refused at once.
void convertAtLimit(benchmark::State& state, const std::filesystem::path* picture,
                    const TemporaryFolder* scratch) {
  long peak = 0;
  int status = -1;
  for ([[maybe_unused]] auto _ : state) {
    TemporaryFolder out(scratch->path(), "out");
    ChildExit exit =
        runToEnd({VELLUM_CONVERT_PROGRAM, picture->string(), (out / "face.bin").string()});
    state.SetIterationTime(exit.seconds);
    peak = std::max(peak, exit.peakResidentKiB);
    status = exit.status;
  }
  if (status != 0 && status != 1)
    state.SkipWithError("the converter neither converted nor refused");
  state.counters["peak_kib"] = static_cast<double>(peak);
  state.counters["refused"] = status == 1 ? 1 : 0;
}

// The pictures at the pixel limit, drawn by the vips tool (black: the decoders' memory does not
// depend on what the pixels are).
std::vector<std::pair<std::string, std::filesystem::path>> drawLimitPictures(
    const TemporaryFolder& scratch) {
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> pictures = {
      {"webpLossless", "limit.webp[lossless]", "16383", "3"},
      {"gif", "limit.gif", "16000", "3"},
      {"png", "limit.png", "16384", "3"},
      {"pngAlpha", "limit-alpha.png", "16384", "4"},
      {"jpeg", "limit.jpg", "16384", "3"},
  };
  std::vector<std::pair<std::string, std::filesystem::path>> drawn;
  for (const auto& [name, file, side, bands] : pictures) {
    const std::string path = (scratch / file).string();
    if (runToEnd({"vips", "black", path, side, side, "--bands", bands}).status != 0) {
      throw std::runtime_error("cannot draw " + file);
    }
    drawn.emplace_back(name, path.substr(0, path.find('[')));
  }
  return drawn;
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

// The quality reference and its measure, with Pillow. "reference PICTURE OUT": the picture
// decoded whole, resized with Lanczos to fit 128 x 128 and centred on a transparent face, as raw
// RGBA. "psnr REFERENCE FACE": the PSNR in dB of the raw RGBA FACE against it, over the
// reference's opaque pixels.
constexpr const char* kQualityScript = R"(import math, sys
from PIL import Image
if sys.argv[1] == 'reference':
    picture = Image.open(sys.argv[2]).convert('RGB')
    scale = min(128 / picture.width, 128 / picture.height)
    size = (max(1, round(picture.width * scale)), max(1, round(picture.height * scale)))
    face = Image.new('RGBA', (128, 128), (0, 0, 0, 0))
    face.paste(picture.resize(size, Image.LANCZOS), ((128 - size[0]) // 2, (128 - size[1]) // 2))
    open(sys.argv[3], 'wb').write(face.tobytes())
else:
    reference = open(sys.argv[2], 'rb').read()
    face = open(sys.argv[3], 'rb').read()
    squares = 0
    count = 0
    for i in range(0, len(reference), 4):
        if reference[i + 3] != 255:
            continue
        for c in range(3):
            squares += (reference[i + c] - face[i + c]) ** 2
            count += 1
    print('inf' if squares == 0 else 10 * math.log10(255 * 255 * count / squares))
)";

// ImageMagick's own program: convert-im6.q16 (what Debian's convert leads to) where PATH has it,
// so that no wrapper script in front of convert is timed as part of ImageMagick; else convert.
std::string imageMagickProgram() {
  for (const char* program : {"convert-im6.q16", "convert"}) {
    if (runToEnd({program, "-version"}).status == 0) return program;
  }
  return "convert";
}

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
  std::filesystem::path jpeg = scratch / "landscape.jpg";
  if (runToEnd({VELLUM_DEMO_PICTURE_PROGRAM, "--width", "4000", "--height", "3000", png.string()})
              .status != 0 ||
      runToEnd({"vips", "jpegsave", png.string(), jpeg.string(), "--Q", "90"}).status != 0) {
    throw std::runtime_error("cannot draw the test picture");
  }
  return jpeg;
}

// Makes the photo from the demo landscape drawn by drawPicture(): Gaussian noise of a camera
// sensor's strength added, saved as a 4:2:0 JPEG of quality 90 (about 5 MB, as phones make them).
std::filesystem::path drawPhoto(const TemporaryFolder& scratch) {
  const std::string png = (scratch / "landscape.png").string();
  const std::string noise = (scratch / "noise.v").string();
  const std::string sum = (scratch / "sum.v").string();
  const std::string bytes = (scratch / "noisy.v").string();
  std::filesystem::path jpeg = scratch / "photo.jpg";
  const std::vector<std::vector<std::string>> steps = {
      {"vips", "gaussnoise", noise, "4000", "3000", "--mean", "0", "--sigma", "12"},
      {"vips", "add", png, noise, sum},
      {"vips", "cast", sum, bytes, "uchar"},
      {"vips", "jpegsave", bytes, jpeg.string(), "--Q", "90", "--subsample-mode", "on"}};
  for (const std::vector<std::string>& step : steps) {
    if (runToEnd(step).status != 0) throw std::runtime_error("cannot draw the test photo");
  }
  for (const std::string& temporary : {noise, sum, bytes}) std::filesystem::remove(temporary);
  return jpeg;
}

// Measures raw RGBA faces against Pillow's reference for `picture`; empty without Pillow.
std::function<std::optional<double>(const std::filesystem::path&)> qualityAgainstReference(
    const std::string& python, const std::filesystem::path& script,
    const std::filesystem::path& picture, const std::filesystem::path& reference) {
  if (python.empty() ||
      runToEnd({python, script.string(), "reference", picture.string(), reference.string()})
              .status != 0) {
    return {};
  }
  return [python, script, reference](const std::filesystem::path& face) -> std::optional<double> {
    const std::filesystem::path answer = reference.string() + ".psnr";
    if (runToEnd({python, script.string(), "psnr", reference.string(), face.string()}, std::nullopt,
                 answer)
            .status != 0) {
      return std::nullopt;
    }
    std::ifstream in(answer);
    double decibels = 0;
    if (!(in >> decibels)) return std::nullopt;
    return decibels;
  };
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
  const std::filesystem::path photo = drawPhoto(scratch);
  const std::filesystem::path pillowScript = scratch / "pillow_faces.py";
  std::ofstream(pillowScript) << kPillowScript;
  const std::filesystem::path qualityScript = scratch / "face_quality.py";
  std::ofstream(qualityScript) << kQualityScript;
  const std::string python = pillowPython();
  const std::string imageMagick = imageMagickProgram();
  if (python.empty()) std::cerr << "no Python with Pillow (python3-pil): its rows are left out\n";
  const auto pictureQuality =
      qualityAgainstReference(python, qualityScript, picture, scratch / "landscape.reference");
  const auto photoQuality =
      qualityAgainstReference(python, qualityScript, photo, scratch / "photo.reference");
  // The batch: copies of the picture under their own names, so that each is opened afresh.
  std::vector<std::string> batch;
  for (long long i = 0; i < flags.number("batch"); ++i) {
    const std::filesystem::path copy = scratch / ("batch" + std::to_string(i) + ".jpg");
    std::filesystem::copy_file(picture, copy);
    batch.push_back(copy.string());
  }

  using Path = std::filesystem::path;
  // The single-picture conversions, their raw faces measured by `quality`.
  auto singleConversions = [&](const auto& quality, const std::string& pillowOutput) {
    std::vector<std::pair<std::string, Conversion>> conversions = {
        {"vellum",
         {[](const std::string& in, const Path& out) {
            return std::vector<std::string>{VELLUM_CONVERT_PROGRAM, in,
                                            (out / "face.bin").string()};
          },
          "face.bin", vellum::kFaceBytes, quality}},
        {"vellumGrid4x4",
         {[](const std::string& in, const Path& out) {
            return std::vector<std::string>{VELLUM_CONVERT_PROGRAM, "--grid", "4x4", in,
                                            (out / "poster.bin").string()};
          },
          "poster-3-3.bin", vellum::kFaceBytes}},
        // ImageMagick at its fastest: the JPEG decoded at a reduced size, -thumbnail (which also
        // drops the metadata), contained in 128 x 128 on transparent as vellum-convert does.
        {"imagemagick",
         {[&imageMagick](const std::string& in, const Path& out) {
            return std::vector<std::string>{imageMagick,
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
          "face.rgba", vellum::kFaceBytes, quality}},
        {"vipsthumbnail",
         {[](const std::string& in, const Path& out) {
            return std::vector<std::string>{"vipsthumbnail", in,   "-s",
                                            "128x128!",      "-o", (out / "face.png").string()};
          },
          "face.png", 0}},
    };
    if (!python.empty()) {
      conversions.push_back(
          {"pillow",
           {[&](const std::string& in, const Path& out) {
              return std::vector<std::string>{python, pillowScript.string(), out.string(), in};
            },
            pillowOutput, vellum::kFaceBytes, quality}});
    }
    return conversions;
  };
  std::vector<std::pair<std::string, Conversion>> conversions =
      singleConversions(pictureQuality, "landscape.bin");
  std::vector<std::pair<std::string, Conversion>> photoConversions =
      singleConversions(photoQuality, "photo.bin");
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
  // A single picture takes a tenth of a second or so, and one round of them says little on a
  // machine shared with other work: they get at least kLeastSingleRounds rounds.
  constexpr long long kLeastSingleRounds = 5;
  const long long repetitions = flags.number("repetitions");
  const long long singleRounds = std::max(repetitions, kLeastSingleRounds);
  for (long long round = 0; round < singleRounds; ++round) {
    for (const auto& [name, conversion] : conversions) {
      benchmark::RegisterBenchmark(("convert/" + name).c_str(), convertOnce, &picture, &scratch,
                                   conversion)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
    for (const auto& [name, conversion] : photoConversions) {
      if (name == "vellumGrid4x4") continue;
      benchmark::RegisterBenchmark(("photo/" + name).c_str(), convertOnce, &photo, &scratch,
                                   conversion)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
    if (round >= repetitions) continue;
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
  const std::vector<std::pair<std::string, Path>> limitPictures = drawLimitPictures(scratch);
  for (const auto& [name, path] : limitPictures) {
    benchmark::RegisterBenchmark(("limit/" + name).c_str(), convertAtLimit, &path, &scratch)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
