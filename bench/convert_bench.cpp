// vellum-convert against its floors and its peers, each a whole process: a floor is one picture
// library alone (vellum-bench-floor-jpeg, -png, -webp: decode at the best scale, an area resize to
// fit 128 x 128, the face written), a peer a tool a user would reach for in its fastest form
// (ImageMagick's -thumbnail, with a JPEG size hint for JPEGs; Pillow's draft + thumbnail for
// JPEGs; vipsthumbnail fitting 128 x 128). The pictures, drawn by vellum-demo-picture and the
// vips tool: the demo picture at 4000 x 3000 as a JPEG (quality 90, full chroma) and as a lossy
// WebP (quality 90); a photo (the demo picture with sensor-like noise) as a 4:2:0 JPEG of
// quality 90 (about 3 MB) and as a PNG; the demo picture at 64 x 48 as a PNG; and a batch of
// --batch distinct photos in one process, vellum-convert -o against a Pillow loop.
//
//   <picture>/<tool>  one process run on the picture (manual time), registered once per round
//                     (--repetitions rounds, at least five when more than one); picture is
//                     convert (the demo JPEG), photo, webp, png or smallPng; counter peak_kib,
//                     its largest resident set, and for the tools that contain the picture in a
//                     face as vellum-convert does, psnr_db: the face's peak signal-to-noise ratio
//                     over the picture's part against Pillow's Lanczos resize of the
//                     whole-resolution picture
//   batch/<tool>      the same for the batch, --repetitions rounds of it (interleaved with the
//                     first rounds of the others); counter pictures, how many it converts;
//                     batch/vellumOneThreadTmpfs the one-thread batch written to /dev/shm, where
//                     syncing costs nothing
//   limit/<format>    one process on a picture at the pixel limit (a lossless WebP 16383 x
//                     16383, a GIF 16000 x 16000, PNGs 16384 x 16384 without and with alpha, a
//                     JPEG 16384 x 16384), once; counter peak_kib, and refused: 1 when the
//                     converter refused the picture (exit 1) rather than converting it
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bench_flags.h"
#include "measured_process.h"
#include "scratch_folder.h"

#if !defined(VELLUM_CONVERT_PROGRAM) || !defined(VELLUM_DEMO_PICTURE_PROGRAM) || \
    !defined(VELLUM_FLOOR_JPEG_PROGRAM) || !defined(VELLUM_FLOOR_PNG_PROGRAM) || \
    !defined(VELLUM_FLOOR_WEBP_PROGRAM)
#error "VELLUM_CONVERT_PROGRAM, VELLUM_DEMO_PICTURE_PROGRAM and the floors must name the tools"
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
  std::size_t pictures = 1;  // How many pictures one run converts.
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
  state.counters["pictures"] = static_cast<double>(conversion.pictures);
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

// Runs each step (an argv); throws naming `what` when one fails.
void runSteps(const std::vector<std::vector<std::string>>& steps, const std::string& what) {
  for (const std::vector<std::string>& step : steps) {
    if (runToEnd(step).status != 0) throw std::runtime_error("cannot draw " + what);
  }
}

// `landscape` (the demo landscape drawn by drawPicture(), or a picture made of it) with Gaussian
// noise of a camera sensor's strength added, as the vips file `name` in `scratch`. The noise is
// drawn here, the same on every run for the same `stream`; pictures drawn with other streams get
// other noise.
std::filesystem::path addNoise(const TemporaryFolder& scratch, const std::string& landscape,
                               int width, int height, unsigned stream, const std::string& name) {
  const std::string noise = (scratch / "noise.raw").string();
  const std::string sum = (scratch / "sum.v").string();
  std::filesystem::path noisy = scratch / name;
  {
    std::mt19937 random(stream);
    std::normal_distribution<float> sensor(0.0F, 12.0F);
    std::vector<signed char> values(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
    for (signed char& value : values) {
      value = static_cast<signed char>(std::clamp(std::lround(sensor(random)), -127L, 127L));
    }
    std::ofstream out(noise, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + noise);
  }
  runSteps({{"vips", "rawload", noise, (scratch / "noise.v").string(), std::to_string(width),
             std::to_string(height), "1", "--format", "char"},
            {"vips", "add", landscape, (scratch / "noise.v").string(), sum},
            {"vips", "cast", sum, noisy.string(), "uchar"}},
           "the noisy landscape");
  for (const std::string& temporary : {noise, (scratch / "noise.v").string(), sum}) {
    std::filesystem::remove(temporary);
  }
  return noisy;
}

// The photo: the noisy landscape at 4000 x 3000 as a 4:2:0 JPEG of quality 90 (about 3 MB), and
// the same pixels as a PNG.
std::pair<std::filesystem::path, std::filesystem::path> drawPhoto(const TemporaryFolder& scratch) {
  const std::string landscape = (scratch / "landscape.png").string();
  const std::string noisy = addNoise(scratch, landscape, 4000, 3000, 1, "noisy.v").string();
  std::filesystem::path jpeg = scratch / "photo.jpg";
  std::filesystem::path png = scratch / "photo-png.png";
  runSteps({{"vips", "jpegsave", noisy, jpeg.string(), "--Q", "90", "--subsample-mode", "on"},
            {"vips", "pngsave", noisy, png.string()}},
           "the test photo");
  std::filesystem::remove(noisy);
  return {jpeg, png};
}

// The demo landscape drawn by drawPicture() as a lossy WebP of quality 90, and at 64 x 48 as a
// PNG.
std::pair<std::filesystem::path, std::filesystem::path> drawWebpAndSmallPng(
    const TemporaryFolder& scratch) {
  const std::string png = (scratch / "landscape.png").string();
  std::filesystem::path webp = scratch / "landscape-webp.webp";
  std::filesystem::path small = scratch / "small.png";
  runSteps({{"vips", "webpsave", png, webp.string(), "--Q", "90"},
            {"vips", "thumbnail", png, small.string(), "64", "--height", "48", "--size", "force"}},
           "the WebP and the small PNG");
  return {webp, small};
}

// The batch: `count` distinct 4000 x 3000 photos, each a crop at its own offset of one noisy
// landscape of 4400 x 3300 (the demo landscape enlarged by 1.1, its own noise added), so that
// every pixel differs from photo to photo, saved as the photo is.
std::vector<std::string> drawBatch(const TemporaryFolder& scratch, long long count) {
  const std::string landscape = (scratch / "landscape.png").string();
  const std::string larger = (scratch / "larger.v").string();
  runSteps({{"vips", "resize", landscape, larger, "1.1"}}, "the batch");
  const std::string noisy = addNoise(scratch, larger, 4400, 3300, 2, "noisy-batch.v").string();
  std::filesystem::remove(larger);
  std::vector<std::string> batch;
  for (long long i = 0; i < count; ++i) {
    const std::string path = (scratch / ("batch" + std::to_string(i) + ".jpg")).string();
    const long long left = (i * 37) % 400;
    const long long top = (i * 53) % 300;
    runSteps({{"vips", "crop", noisy, path + "[Q=90,subsample-mode=on]", std::to_string(left),
               std::to_string(top), "4000", "3000"}},
             "the batch");
    batch.push_back(path);
  }
  std::filesystem::remove(noisy);
  return batch;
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
  const auto [photo, photoPng] = drawPhoto(scratch);
  const auto [webp, smallPng] = drawWebpAndSmallPng(scratch);
  const std::vector<std::string> batch = drawBatch(scratch, flags.number("batch"));
  const std::filesystem::path pillowScript = scratch / "pillow_faces.py";
  std::ofstream(pillowScript) << kPillowScript;
  const std::filesystem::path qualityScript = scratch / "face_quality.py";
  std::ofstream(qualityScript) << kQualityScript;
  const std::string python = pillowPython();
  const std::string imageMagick = imageMagickProgram();
  if (python.empty()) std::cerr << "no Python with Pillow (python3-pil): its rows are left out\n";

  using Path = std::filesystem::path;
  // One picture of the single-picture rows: its benchmarks' prefix, its file, its floor, and
  // whether it is a JPEG (ImageMagick's size hint and Pillow's draft apply to JPEGs only).
  struct Picture {
    std::string prefix;
    Path path;
    std::string floor;
    bool jpeg;
  };
  const std::vector<Picture> pictures = {
      {"convert", picture, VELLUM_FLOOR_JPEG_PROGRAM, true},
      {"photo", photo, VELLUM_FLOOR_JPEG_PROGRAM, true},
      {"webp", webp, VELLUM_FLOOR_WEBP_PROGRAM, false},
      {"png", photoPng, VELLUM_FLOOR_PNG_PROGRAM, false},
      {"smallPng", smallPng, VELLUM_FLOOR_PNG_PROGRAM, false},
  };
  // The single-picture conversions of `p`, their raw faces measured by `quality`.
  auto singleConversions = [&](const Picture& p) {
    const auto quality =
        qualityAgainstReference(python, qualityScript, p.path, scratch / (p.prefix + ".reference"));
    std::vector<std::pair<std::string, Conversion>> conversions = {
        {"vellum",
         {[](const std::string& in, const Path& out) {
            return std::vector<std::string>{VELLUM_CONVERT_PROGRAM, in,
                                            (out / "face.bin").string()};
          },
          "face.bin", vellum::kFaceBytes, quality}},
        {"floor",
         {[floor = p.floor](const std::string& in, const Path& out) {
            return std::vector<std::string>{floor, in, (out / "face.rgba").string()};
          },
          "face.rgba", vellum::kFaceBytes, quality}},
        // ImageMagick at its fastest: a JPEG decoded at a reduced size, -thumbnail (which also
        // drops the metadata), contained in 128 x 128 on transparent as vellum-convert does.
        {"imagemagick",
         {[&imageMagick, jpeg = p.jpeg](const std::string& in, const Path& out) {
            std::vector<std::string> argv = {imageMagick};
            if (jpeg) argv.insert(argv.end(), {"-define", "jpeg:size=256x256"});
            argv.insert(argv.end(),
                        {in, "-thumbnail", "128x128", "-background", "none", "-gravity", "center",
                         "-extent", "128x128", "rgba:" + (out / "face.rgba").string()});
            return argv;
          },
          "face.rgba", vellum::kFaceBytes, quality}},
        // Fitted inside 128 x 128, aspect kept, written as libvips' own uncompressed format.
        {"vipsthumbnail",
         {[](const std::string& in, const Path& out) {
            return std::vector<std::string>{"vipsthumbnail", in,   "-s",
                                            "128x128",       "-o", (out / "face.v").string()};
          },
          "face.v", 0}},
    };
    if (p.prefix == "convert") {
      conversions.push_back({"vellumGrid4x4",
                             {[](const std::string& in, const Path& out) {
                                return std::vector<std::string>{VELLUM_CONVERT_PROGRAM, "--grid",
                                                                "4x4", in,
                                                                (out / "poster.bin").string()};
                              },
                              "poster-3-3.bin", vellum::kFaceBytes}});
    }
    if (!python.empty() && p.jpeg) {
      const std::string output = p.path.stem().string() + ".bin";
      conversions.push_back(
          {"pillow",
           {[&](const std::string& in, const Path& out) {
              return std::vector<std::string>{python, pillowScript.string(), out.string(), in};
            },
            output, vellum::kFaceBytes, quality}});
    }
    return conversions;
  };
  std::vector<std::vector<std::pair<std::string, Conversion>>> conversions;
  conversions.reserve(pictures.size());
  for (const Picture& p : pictures) conversions.push_back(singleConversions(p));
  const std::string firstOutput = Path(batch.front()).stem().string() + ".bin";
  std::vector<std::pair<std::string, Conversion>> batches = {
      {"vellum",
       {[&batch](const std::string&, const Path& out) {
          std::vector<std::string> argv = {VELLUM_CONVERT_PROGRAM, "-o", out.string()};
          argv.insert(argv.end(), batch.begin(), batch.end());
          return argv;
        },
        firstOutput,
        vellum::kFaceBytes,
        {},
        batch.size()}},
      {"vellumOneThread",
       {[&batch](const std::string&, const Path& out) {
          std::vector<std::string> argv = {VELLUM_CONVERT_PROGRAM, "-j", "1", "-o", out.string()};
          argv.insert(argv.end(), batch.begin(), batch.end());
          return argv;
        },
        firstOutput,
        vellum::kFaceBytes,
        {},
        batch.size()}},
  };
  if (!python.empty()) {
    batches.push_back(
        {"pillow",
         {[&](const std::string&, const Path& out) {
            std::vector<std::string> argv = {python, pillowScript.string(), out.string()};
            argv.insert(argv.end(), batch.begin(), batch.end());
            return argv;
          },
          firstOutput,
          vellum::kFaceBytes,
          {},
          batch.size()}});
  }
  // One run of each tool in turn, round after round, so that a change in the machine's load
  // falls on all of them alike; the report takes each tool's median and largest peak.
  // The one-thread batch once more into memory, where a sync costs nothing: what the batch's
  // flush to disk costs is the difference.
  std::optional<TemporaryFolder> memoryScratch;
  if (std::filesystem::is_directory("/dev/shm"))
    memoryScratch.emplace("/dev/shm", "vellum-convert");
  // A single picture takes a tenth of a second or so, and one round of them says little on a
  // machine shared with other work: a measuring run gives them at least kLeastSingleRounds
  // rounds (a quick run, --repetitions=1, two).
  constexpr long long kLeastSingleRounds = 5;
  const long long repetitions = flags.number("repetitions");
  const long long singleRounds = std::max(repetitions, repetitions > 1 ? kLeastSingleRounds : 2);
  for (long long round = 0; round < singleRounds; ++round) {
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      for (const auto& [name, conversion] : conversions[i]) {
        benchmark::RegisterBenchmark((pictures[i].prefix + "/" + name).c_str(), convertOnce,
                                     &pictures[i].path, &scratch, conversion)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
      }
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
