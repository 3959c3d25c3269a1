// Many parallel batches of vellum-convert over small pictures mixed with damaged files, to show
// that a batch never crashes and that every failed picture gets its own message: the one it
// gets when the same batch runs one picture at a time. Not a timing; run by hand, e.g.
//
//   build-bench/bin/vellum-bench-batch-race --batches=1000 --jobs=32
//
// Prints one line per hundred batches and a summary; exits 1 when any batch crashed, wrote the
// wrong messages or left a good picture unwritten.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_flags.h"
#include "child_process.h"
#include "scratch_folder.h"

#if !defined(VELLUM_CONVERT_PROGRAM)
#error "VELLUM_CONVERT_PROGRAM must name vellum-convert"
#endif

namespace vellum::bench {
namespace {

using testing::ProcessResult;
using testing::runProcess;

// Runs a vips command that must succeed.
void vips(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"/usr/bin/vips"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessResult run = runProcess(argv);
  if (run.exitCode != 0) throw std::runtime_error("vips failed: " + run.err);
}

// The "error:" lines of a run's stderr, sorted (a failure seen in parallel is reported after
// the parallel phase, one seen at -j 1 at once).
std::vector<std::string> errorLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.find(": error: ") != std::string::npos) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string cut(const std::filesystem::path& path, double share) {
  const std::string bytes = readFile(path);
  return bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * share));
}

// Good pictures of several formats and sizes, each its own file; returns their paths.
std::vector<std::string> makeGoodPictures(const TemporaryFolder& folder, int count) {
  const std::filesystem::path source = folder / "source.v";
  vips({"xyz", source.string(), "320", "240"});
  const std::vector<std::string> formats = {".jpg", ".png", ".webp", ".gif", ".tif"};
  std::vector<std::string> pictures;
  for (int i = 0; i < count; ++i) {
    const std::string size = std::to_string(60 + (i * 37) % 260);
    const std::filesystem::path scaled = folder / ("scaled" + std::to_string(i) + ".v");
    vips({"thumbnail", source.string(), scaled.string(), size, "--size", "force"});
    const std::filesystem::path picture =
        folder / ("good" + std::to_string(i) + formats[static_cast<std::size_t>(i) % 5]);
    vips({"copy", scaled.string(), picture.string()});
    std::filesystem::remove(scaled);
    pictures.push_back(picture.string());
  }
  return pictures;
}

// Damaged files of several kinds, cut from the good pictures `from`; returns their paths.
std::vector<std::string> makeDamagedFiles(const TemporaryFolder& folder,
                                          const std::vector<std::string>& from) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"bad_truncated.jpg", cut(from[0], 0.4)}, {"bad_header.jpg", cut(from[5], 0.05)},
      {"bad_truncated.png", cut(from[1], 0.5)}, {"bad_truncated.webp", cut(from[2], 0.5)},
      {"bad_truncated.gif", cut(from[3], 0.3)}, {"bad_truncated.tif", cut(from[4], 0.5)},
      {"bad_text.png", "not a picture at all"}, {"bad_empty.jpg", ""},
  };
  std::vector<std::string> paths;
  for (const auto& [name, bytes] : files) {
    writeFile(folder / name, bytes);
    paths.push_back((folder / name).string());
  }
  return paths;
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  BenchFlags flags(&argc, argv, {{"batches", "1000"}, {"jobs", "32"}, {"pictures", "40"}});
  if (argc > 1) {
    std::cerr << "usage: vellum-bench-batch-race [--batches=N] [--jobs=N] [--pictures=N]\n";
    return 2;
  }
  TemporaryFolder scratch(scratchRoot(), "vellum-batch-race");
  const std::vector<std::string> good =
      makeGoodPictures(scratch, static_cast<int>(flags.number("pictures")));
  const std::vector<std::string> damaged = makeDamagedFiles(scratch, good);

  std::vector<std::string> arguments = {VELLUM_CONVERT_PROGRAM, "-j", flags.text("jobs"), "-o",
                                        (scratch / "out").string()};
  for (std::size_t i = 0; i < good.size(); ++i) {
    arguments.push_back(good[i]);
    if (i % 5 == 2 && i / 5 < damaged.size()) arguments.push_back(damaged[i / 5]);
  }
  // The messages of the same batch run one picture at a time are each picture's own: no other
  // decode runs beside it. (Converting a file alone in its own process can word a message
  // differently, as libraries that started for earlier pictures answer otherwise.)
  std::vector<std::string> oneAtATime = arguments;
  oneAtATime[2] = "1";
  const ProcessResult reference = runProcess(oneAtATime);
  const std::vector<std::string> expected = errorLines(reference.err);
  if (reference.exitCode != 1 || expected.size() != damaged.size()) {
    std::cerr << "the batch at -j 1 did not fail once per damaged file:\n" << reference.err;
    return 1;
  }

  long long crashes = 0, wrongMessages = 0, unwritten = 0;
  const long long batches = flags.number("batches");
  for (long long batch = 1; batch <= batches; ++batch) {
    std::filesystem::remove_all(scratch / "out");
    const ProcessResult run = runProcess(arguments);
    if (run.exitCode != 1) {
      ++crashes;
      std::cerr << "batch " << batch << " ended with " << run.exitCode << ":\n" << run.err;
    } else if (const std::vector<std::string> lines = errorLines(run.err); lines != expected) {
      ++wrongMessages;
      std::cerr << "batch " << batch << " gave other messages:\n";
      for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
        const std::string got = i < lines.size() ? lines[i] : "(none)";
        const std::string want = i < expected.size() ? expected[i] : "(none)";
        if (got != want) std::cerr << "  got:  " << got << "\n  want: " << want << "\n";
      }
    }
    for (const std::string& picture : good) {
      const std::filesystem::path out =
          scratch / "out" / std::filesystem::path(picture).stem().replace_extension(".bin");
      unwritten += std::filesystem::exists(out) ? 0 : 1;
    }
    if (batch % 100 == 0 || batch == batches) {
      std::printf(
          "%lld batches of %zu pictures (%zu damaged) at -j %s: %lld crashed, %lld with "
          "other messages, %lld good pictures unwritten\n",
          batch, arguments.size() - 5, expected.size(), flags.text("jobs").c_str(), crashes,
          wrongMessages, unwritten);
      std::fflush(stdout);
    }
  }
  return crashes == 0 && wrongMessages == 0 && unwritten == 0 ? 0 : 1;
}
