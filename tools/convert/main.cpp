// vellum-convert: turns pictures into pixel files for maps, and pixel files back into PNGs.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch_conversion.h"
#include "convert_picture.h"
#include "imaging/colour.h"
#include "imaging/decode.h"
#include "imaging/face_file.h"
#include "imaging/face_png.h"
#include "imaging/resampling_kernel.h"
#include "output_names.h"
#include "picture_module.h"
#include "picture_source.h"
#include "printable_text.h"
#include "progress_bar.h"
#include "usage_words.h"
#include "vellum/version.h"

namespace vellum {
namespace {

// Turns the command line into one of three runs: a preview, a single picture or a batch. The
// arguments are parsed as text into one struct, then checked and converted into `ConvertOptions`,
// which the preview skips. Each run first makes its own usage checks, so that a mistake is told
// before anything is written, and then hands the work to the conversion functions. Its return
// value is the exit code of the process: 2 for bad usage, 1 for a file or folder that failed. The
// interrupt flag is set by the signal handler and reaches the batch through a pointer.
constexpr int kExitOk = 0;
constexpr int kExitFileFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

// The most pictures -j converts at once.
constexpr std::uint64_t kMostJobs = 256;

constexpr const char* kProgram = "vellum-convert";

// The most MiB --max-memory and --batch-memory take: 1 TiB.
constexpr std::uint64_t kMaxMebibytes = std::uint64_t{1} << 20;

// A raw string, so line breaks and quotes appear in the help as they stand here. The exit codes it
// lists are not derived from the constants above: change both together.
constexpr const char* kFooter = R"(Usage forms:
  vellum-convert [OPTIONS] IMAGE OUT         one picture to OUT: a pixel file (OUT.bin, OUT
                                             without suffix, or - for standard output) or a
                                             PNG of the face (OUT.png)
  vellum-convert [OPTIONS] -o DIR IMAGE...   each IMAGE to DIR/<stem>.bin
  vellum-convert --preview [--scale N] PIXELFILE OUT.png

A pixel file is 128x128 pixels, 65,536 bytes: per pixel R, G, B, A, rows from the top.
With --grid the faces are written as BASE-<row>-<column>.bin (row 0 at the top) plus the
manifest BASE.json, where BASE is OUT without a trailing ".bin" (or DIR/<stem> with -o).
Files are replaced atomically, flushed to disk together; a failed picture leaves none of its
files behind, and a killed run leaves no partial file. A poster's manifest goes in place first,
and a cut removes every BASE-<row>-<column>.bin it does not have. OUT may be - (standard
output), a FIFO or a device; a link is followed to a regular file, otherwise refused. An output
that is one of the inputs is refused. With -o, a terminal shows progress, and a run in which
anything failed ends with a line naming each failed file and why; Ctrl-C finishes the pictures
under way and says how many were converted (exit 130).
With --no-alpha, transparent parts are flattened onto the --background colour (its alpha is
ignored), so onto black unless --background is given.

Exit codes:
  0  every file was converted
  1  a file failed (unreadable, not a picture, damaged, too large to decode within
     --max-memory, cannot be written); the others still are
  2  bad usage (unknown option, a bad option value, wrong arguments, an output whose suffix
     is not .bin, .png or none, an output that is one of the inputs)
  130  interrupted (Ctrl-C) during a batch)";

// Pictures converted at once with -o: one per core, at most 16 (the workers share nothing, so
// every core keeps one busy).
unsigned defaultJobs() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

// The options as CLI11 fills them in. Numbers stay text so that `readNumber` can check them and
// word the error; being optional, they also tell an option that was left out from one given with
// its default value.
struct CommandLine {
  std::vector<std::string> files;
  std::string outputDirectory;
  std::string fit = "contain";
  std::string background = "transparent";
  // Empty for a single face, else "auto" or the COLSxROWS text that `parseGrid` reads.
  std::string grid;
  bool noAlpha = false;
  bool preview = false;
  std::optional<std::string> scale;
  std::optional<std::string> maxPixels;
  std::string kernel = "auto";
  std::optional<std::string> frame;
  std::string cmykProfile;
  std::optional<std::string> maxMemory;
  std::optional<std::string> batchMemory;
  bool acceptDamaged = false;
  std::optional<std::string> jobs;
};

// Returns the exit code, so that a caller can report and leave in one statement.
int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kProgram,
               message.c_str());
  return kExitUsage;
}

// Leaves the exit code to the caller, unlike `usageError`. The text goes through `printableText`
// because a status message can hold file names the user typed.
void reportFailure(const Status& status) {
  std::fprintf(stderr, "%s: error: %s\n", kProgram, printableText(status.message()).c_str());
}

// The value `text` of option `option` as a whole number from `low` to `high`: decimal digits
// only (no sign, blank or prefix), else a usage error that names the option and the range.
Result<std::uint64_t> readNumber(const std::string& option, const std::string& text,
                                 std::uint64_t low, std::uint64_t high,
                                 const std::string& unit = "") {
  const char* end = text.data() + text.size();
  std::uint64_t value = 0;
  // `from_chars` reads as many digits as it can and returns where it stopped, so success alone
  // does not mean that the whole text was a number.
  auto [stop, error] = std::from_chars(text.data(), end, value);
  const bool digits = !text.empty() && text[0] >= '0' && text[0] <= '9';
  // Each test catches a different mistake: an empty text or a leading sign fails `digits`, a
  // number too big for 64 bits sets `error`, "12x" stops at the x before `end`, and "0" falls
  // below a `low` of 1.
  if (!digits || error != std::errc() || stop != end || value < low || value > high) {
    // `unit` follows "whole number" directly, so it must bring its own leading blank: " of MiB"
    // gives "expected a whole number of MiB from 1 to 1048576".
    return Status::error("bad " + option + " '" + text + "': expected a whole number" + unit +
                         " from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

// Builds ConvertOptions from the command line, or returns a usage error message.
Result<ConvertOptions> convertOptions(const CommandLine& line) {
  // The checks run in the order below and the first mistake returns, so of several bad options
  // only one is told. `output` and `notice` are not set here: `runSingle` sets both and `runBatch`
  // sets `notice`.
  ConvertOptions options;
  std::optional<FitMode> fit = parseFitMode(line.fit);
  if (!fit) {
    return Status::error("bad --fit '" + line.fit + "': expected contain, cover or stretch");
  }
  options.fit = *fit;
  Result<Rgba> background = parseColour(line.background);
  if (!background.ok()) return Status::error("--background: " + background.status().message());
  options.background = *background;
  // "auto" is no size that could be parsed, so it is taken out first. At most one of `autoGrid`
  // and `grid` gets set, and without --grid neither does; `runSingle` looks at both to know a
  // poster.
  if (line.grid == "auto") {
    options.autoGrid = true;
  } else if (!line.grid.empty()) {
    Result<Grid> grid = parseGrid(line.grid);
    if (!grid.ok()) return Status::error("--grid: " + grid.status().message());
    options.grid = *grid;
  }
  options.noAlpha = line.noAlpha;
  // An option that was not given leaves the default of `ConvertOptions` in place, here and for the
  // other optional values.
  if (line.maxPixels) {
    Result<std::uint64_t> limit =
        readNumber("--max-pixels", *line.maxPixels, 1, std::numeric_limits<std::uint64_t>::max());
    if (!limit.ok()) return limit.status();
    options.maxPixels = *limit;
  }
  std::optional<ResamplingKernel> kernel = parseResamplingKernel(line.kernel);
  if (!kernel) {
    return Status::error("bad --kernel '" + line.kernel +
                         "': expected auto, nearest, linear, cubic or lanczos3");
  }
  options.decoding.kernel = *kernel;
  if (line.frame) {
    Result<std::uint64_t> frame = readNumber("--frame", *line.frame, 1, INT_MAX);
    if (!frame.ok()) return frame.status();
    // The user counts frames from 1 and the decoder from 0, so --frame 1 becomes 0. The upper
    // limit of INT_MAX in the check above makes the cast to int fit.
    options.decoding.frame = static_cast<int>(*frame - 1);
  }
  if (line.maxMemory) {
    Result<std::uint64_t> mebibytes =
        readNumber("--max-memory", *line.maxMemory, 1, kMaxMebibytes, " of MiB");
    if (!mebibytes.ok()) return mebibytes.status();
    // MiB to bytes: 256 becomes 268,435,456. The largest value allowed, 2^20 MiB, becomes 2^40, so
    // the shift cannot overflow 64 bits.
    options.maxMemory = *mebibytes << 20;
  }
  options.decoding.acceptDamaged = line.acceptDamaged;
  // The word "formula" is never stored: the field then keeps its initial value. Other text, be it
  // "press" or a file name, is passed on as given.
  if (line.cmykProfile != "formula") options.decoding.cmykProfile = line.cmykProfile;
  // Checking the profile here makes a bad one a usage error (exit 2) before any picture is
  // converted.
  if (Status profile = checkCmykProfile(options.decoding.cmykProfile); !profile.ok()) {
    return Status::error("--cmyk-profile: " + profile.message());
  }
  return options;
}

// A note for the user about a picture that converted, as `progress` prints it.
std::string noteLine(const std::string& note) {
  return std::string(kProgram) + ": note: " + printableText(note);
}

// The input among `inputs` that `output` is (the same file, also through a link), if any.
const std::string* sameFileAs(const std::filesystem::path& output,
                              const std::vector<std::string>& inputs) {
  // Passing an error code makes the filesystem calls below return false on trouble instead of
  // throwing. Its value is not looked at.
  std::error_code error;
  // An output that does not exist yet cannot be one of the inputs.
  if (!std::filesystem::exists(output, error)) return nullptr;
  for (const std::string& input : inputs) {
    // Compares the files themselves, not their names, so "a.png" and "./a.png" match. An input
    // that cannot be found counts as different, and its own error is left to the conversion. The
    // pointer returned points into `inputs` and is good only as long as that vector.
    if (std::filesystem::equivalent(output, input, error)) return &input;
  }
  return nullptr;
}

// A usage error when one of `outputs` is one of the inputs, checked before anything is written.
Status checkNotAnInput(const std::vector<std::filesystem::path>& outputs,
                       const std::vector<std::string>& inputs) {
  // Every output is held against every input until the first clash. An output not yet on disk
  // costs only the one existence test.
  for (const std::filesystem::path& output : outputs) {
    if (const std::string* input = sameFileAs(output, inputs)) {
      return Status::error("the output " + output.string() + " is the input " + *input +
                           "; refusing to overwrite it");
    }
  }
  return Status();
}

// Mistakes in the arguments are told first and give exit 2; after them, a pixel file that cannot
// be read or a PNG that cannot be written gives exit 1.
int runPreview(const CommandLine& line) {
  if (line.files.size() != 2) return usageError("--preview takes PIXELFILE OUT.png");
  int scale = 1;
  if (line.scale) {
    Result<std::uint64_t> read = readNumber("--scale", *line.scale, 1, kMaxPngScale);
    if (!read.ok()) return usageError(read.status().message());
    scale = static_cast<int>(*read);
  }
  // Must come before the write, which would otherwise replace the pixel file it was made from.
  if (Status distinct = checkNotAnInput({line.files[1]}, {line.files[0]}); !distinct.ok()) {
    return usageError(distinct.message());
  }
  // The comparison is exact, so "OUT.PNG" is refused too.
  if (std::filesystem::path(line.files[1]).extension() != ".png") {
    return usageError("--preview writes a PNG: its output " + line.files[1] + " must end in .png");
  }
  Result<Face> face = readFaceFile(line.files[0]);
  if (!face.ok()) {
    reportFailure(face.status());
    return kExitFileFailed;
  }
  // Asked for only after the face has been read, so a bad pixel file is reported whether or not
  // the module can be had.
  Result<const PictureModuleOperations*> module = pictureModule();
  // Both ways to fail, no module and a failed write, end in one Status, so they are reported and
  // exit alike.
  Status written =
      module.ok()
          ? (*module)->writeFacePng(*face, line.files[1], scale)
          : Status::error("cannot write " + line.files[1] + ": " + module.status().message());
  if (!written.ok()) {
    reportFailure(written);
    return kExitFileFailed;
  }
  return kExitOk;
}

// Takes its own copy of the options because it sets the output kind and the notice callback on
// them.
int runSingle(const CommandLine& line, ConvertOptions options) {
  if (line.files.size() != 2) return usageError("expected IMAGE OUT (or -o DIR IMAGE...)");
  // Numbers for a batch are checked all the same: a mistake is told wherever it is made.
  if (line.jobs) {
    if (Result<std::uint64_t> jobs = readNumber("-j", *line.jobs, 1, kMostJobs); !jobs.ok()) {
      return usageError(jobs.status().message());
    }
  }
  if (line.batchMemory) {
    Result<std::uint64_t> budget =
        readNumber("--batch-memory", *line.batchMemory, 1, kMaxMebibytes, " of MiB");
    if (!budget.ok()) return usageError(budget.status().message());
  }
  const bool poster = options.grid.has_value() || options.autoGrid;
  Result<OutputKind> kind = outputKindOf(line.files[1], poster);
  if (!kind.ok()) return usageError(kind.status().message());
  // Stored before `possibleOutputs` and `convertPicture` are handed the options, so that both see
  // the same kind.
  options.output = *kind;
  const std::vector<std::filesystem::path> outputs = possibleOutputs(line.files[1], options);
  if (Status distinct = checkNotAnInput(outputs, {line.files[0]}); !distinct.ok()) {
    return usageError(distinct.message());
  }
  // From here on a problem is a failed file (exit 1), no longer bad usage. Each step runs only if
  // the one before it succeeded, so `status` keeps the first failure and the end of the function
  // reports it once.
  Status status = checkNameLengths(outputs);
  if (status.ok()) status = checkOutputFolder(line.files[1]);
  // A poster takes long enough to show what is in hand.
  ProgressBar progress(stderr, 1, poster && isatty(STDERR_FILENO) != 0);
  // Holds `progress` by reference, so the callback must not be called after this function returns.
  options.notice = [&](const std::string& note) { progress.message(noteLine(note)); };
  // One picture: resampling a large one (a poster's) may take a few cores; beyond four, every
  // band waits for the slowest, so more threads give no more.
  setResampleThreadsPerPicture(std::min(std::thread::hardware_concurrency(), 4u));
  // A name or folder already found bad skips the conversion and the drawing of the bar.
  if (status.ok()) {
    progress.update(0, printableText(line.files[0]));
    status = convertPicture(line.files[0], line.files[1], options);
    // Called whether or not the conversion succeeded, and before `reportFailure` writes to the
    // same stderr.
    progress.finish();
  }
  if (!status.ok()) {
    reportFailure(status);
    return kExitFileFailed;
  }
  return kExitOk;
}

// Set by SIGINT during a batch: the pictures under way finish, no other starts.
std::atomic<bool> interrupted{false};

// Does no more than store to an atomic: a signal handler may interrupt code at any point, so
// printing, locking or allocating here could deadlock.
void onInterrupt(int) { interrupted.store(true); }

// SIGINT stops the batch after the pictures under way; a second one ends the process at once
// (which leaves no partial file either: every output is written under a temporary name).
void catchInterrupt() {
  // The word `struct` is needed, since a function has the same name.
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND puts the default action back as soon as the first SIGINT is delivered; this is
  // what lets a second Ctrl-C end the process.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

// All usage checks come before the output directory is created, so a mistyped command leaves
// nothing on disk.
int runBatch(const CommandLine& line, ConvertOptions options) {
  if (line.files.empty()) return usageError("-o DIR needs at least one IMAGE");
  unsigned jobs = defaultJobs();
  if (line.jobs) {
    Result<std::uint64_t> read = readNumber("-j", *line.jobs, 1, kMostJobs);
    if (!read.ok()) return usageError(read.status().message());
    jobs = static_cast<unsigned>(*read);
  }
  const std::filesystem::path directory = line.outputDirectory;
  // Each picture's outputs are checked against all the inputs, not just its own. With "-o . x.png
  // x.bin", x.png would be written to ./x.bin, which is the other input, so the whole batch is
  // refused.
  for (const std::string& input : line.files) {
    const std::vector<std::filesystem::path> outputs =
        possibleOutputs(outputInDirectory(directory, input), options);
    if (Status distinct = checkNotAnInput(outputs, line.files); !distinct.ok()) {
      return usageError(distinct.message());
    }
  }
  std::uint64_t memoryBudget = kDefaultBatchMemory;
  if (line.batchMemory) {
    Result<std::uint64_t> mebibytes =
        readNumber("--batch-memory", *line.batchMemory, 1, kMaxMebibytes, " of MiB");
    if (!mebibytes.ok()) return usageError(mebibytes.status().message());
    memoryBudget = *mebibytes << 20;
  }
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  // A directory that already exists is no error, so a batch can be run again into the same one.
  // The second test covers a path that turns out to be something else, for which there may be no
  // system message to show.
  if (error || !std::filesystem::is_directory(directory)) {
    reportFailure(Status::error("cannot use output directory " + directory.string() + ": " +
                                (error ? error.message() : "not a directory")));
    return kExitFileFailed;
  }

  ProgressBar progress(stderr, static_cast<int>(line.files.size()), isatty(STDERR_FILENO) != 0);
  // Notes come from the pictures' threads, the listener's calls from this one.
  std::mutex progressMutex;
  // All three callbacks take the same mutex because they draw on the one bar. It is not recursive,
  // so none of them may call another.
  options.notice = [&](const std::string& note) {
    const std::lock_guard<std::mutex> lock(progressMutex);
    progress.message(noteLine(note));
  };
  BatchListener listener;
  listener.progress = [&](std::size_t done, const std::string& next) {
    const std::lock_guard<std::mutex> lock(progressMutex);
    progress.update(static_cast<int>(done), printableText(next));
  };
  // Shows a failure while the batch is still running; the summary at the end is made from
  // `result.failures` instead.
  listener.failed = [&](const BatchFailure& failure) {
    const std::lock_guard<std::mutex> lock(progressMutex);
    progress.message(std::string(kProgram) + ": error: " + printableText(failure.message));
  };
  // Installed only for a batch and only once its checks are done: before this point, and in the
  // other two modes, Ctrl-C keeps its usual effect.
  catchInterrupt();
  // The fields must stay in the order in which the struct declares them, as designated
  // initialisers require. `stop` points to the flag that the signal handler sets.
  const BatchResult result = convertBatch({.inputs = line.files,
                                           .directory = directory,
                                           .options = options,
                                           .jobs = jobs,
                                           .memoryBudget = memoryBudget,
                                           .stop = &interrupted},
                                          listener);
  progress.finish();
  // Tested before the failures, so an interrupted batch exits with 130 even if pictures failed,
  // and prints no summary of them. The flag alone decides: a Ctrl-C during the last picture can
  // give "5 of 5 pictures converted" and still 130.
  if (interrupted.load()) {
    std::fprintf(stderr, "%s: interrupted: %zu of %zu pictures converted\n", kProgram,
                 result.converted, line.files.size());
    return kExitInterrupted;
  }
  if (result.failures.empty()) return kExitOk;
  std::fprintf(stderr, "%s: %s\n", kProgram,
               printableText(batchSummary(result.failures, line.files.size())).c_str());
  return kExitFileFailed;
}

// What is wrong with the command line that CLI11 refused, in words: an unknown option is named,
// with the known one it most likely meant.
std::string parseErrorMessage(const CLI::App& app, const CLI::ParseError& failure, int argc,
                              char** argv) {
  // `known` collects every option name as it is typed, and `withValue` those among them that are
  // followed by a value.
  std::vector<std::string> known;
  std::vector<std::string> withValue;
  for (const CLI::Option* option : app.get_options()) {
    std::vector<std::string> names;
    // CLI11 gives the names without dashes; they are put back so that the names compare equal to
    // the words in `argv`.
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    known.insert(known.end(), names.begin(), names.end());
    // A type size of 0 marks a flag such as --preview, which takes no value.
    if (option->get_type_size() != 0) withValue.insert(withValue.end(), names.begin(), names.end());
  }
  auto listed = [](const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
  };
  // Goes through the raw arguments again to find the first word that looks like an option but is
  // not known.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // After "--" everything is a file name, even with a leading dash.
    if (word == "--") break;
    // A lone "-" stands for standard output and is not an option.
    if (word.size() < 2 || word[0] != '-') continue;
    // Cuts "--fit=cover" down to "--fit"; a word without "=" stays whole.
    const std::string name = word.substr(0, word.find('='));
    if (listed(known, name)) {
      // Steps over the value, so that one starting with a dash is not taken for an unknown option.
      // In "--fit=cover" the value is part of the word itself, so nothing more is skipped.
      if (listed(withValue, name) && name == word) ++i;
      continue;
    }
    std::string message = "unknown option '" + printableText(name) + "'";
    if (std::optional<std::string> near = closestOption(name, known)) {
      message += "; did you mean '" + *near + "'?";
    }
    return message;
  }
  // Each option was known, so the trouble is something else, such as a missing value, and CLI11's
  // own words are used.
  return failure.what();
}

int run(int argc, char** argv) {
  CLI::App app(
      "Converts pictures (PNG, JPEG, GIF, WebP, TIFF, BMP, ...) into 128x128 map pixel "
      "files, and pixel files back into PNG pictures.",
      kProgram);
  app.footer(kFooter);
  // CLI11 keeps references to these fields and fills them in during `parse`, so `line` must
  // outlive that call.
  CommandLine line;
  // Takes any number of names, because the right count depends on the mode; each run function
  // checks it.
  app.add_option("files", line.files, "IMAGE OUT, or IMAGE... with -o, or PIXELFILE OUT.png")
      ->type_name("FILE");
  app.add_option("-o,--output-dir", line.outputDirectory,
                 "Convert every IMAGE into DIR/<stem>.bin (created if missing)")
      ->type_name("DIR");
  app.add_option("--fit", line.fit, "contain (default), cover or stretch")->type_name("MODE");
  app.add_option("--background", line.background,
                 "What contain leaves uncovered, and what --no-alpha flattens transparent parts "
                 "onto: a CSS colour name (red, rebeccapurple, ...), #RRGGBB, #RRGGBBAA or "
                 "transparent (default; black under --no-alpha)")
      ->type_name("COLOUR");
  app.add_option("--grid", line.grid,
                 "Make a poster of COLSxROWS faces (each 1 to 8), or 'auto' for the smallest "
                 "grid showing the picture at its own size, never enlarged (shrunk only to fit "
                 "8x8)")
      ->type_name("GRID");
  app.add_flag("--no-alpha", line.noAlpha,
               "Make every pixel opaque (alpha byte 0xFF), flattening transparent parts onto the "
               "--background colour (black by default)");
  app.add_option("--max-pixels", line.maxPixels,
                 "Refuse pictures declaring more pixels than N, before decoding (default "
                 "268435456, 2^28)")
      ->type_name("N");
  app.add_option("--kernel", line.kernel,
                 "How pictures are scaled: auto (default: nearest when a picture is enlarged "
                 "2 times or more, so that pixel art and icons stay crisp; lanczos3 otherwise), "
                 "nearest, linear, cubic or lanczos3")
      ->type_name("KERNEL");
  app.add_option("--frame", line.frame,
                 "Which frame of an animation or page of a multi-page file to convert, from 1 "
                 "(default 1); a note on stderr says how many there are")
      ->type_name("N");
  app.add_option("--cmyk-profile", line.cmykProfile,
                 "How CMYK pictures without an embedded profile are read: formula (default; "
                 "as web browsers show them), press (libvips' standard press profile, for print "
                 "files separated with it) or an ICC profile FILE. Embedded profiles are always "
                 "used")
      ->type_name("PROFILE");
  app.add_option("--max-memory", line.maxMemory,
                 "Refuse, before decoding, a picture whose decode would take more than N MiB "
                 "(default 256); the kind and size of the picture are named")
      ->type_name("N");
  app.add_option("--batch-memory", line.batchMemory,
                 "With -o: the MiB that the pictures converted at once may take together "
                 "(default 1024); a picture waits for its share, whatever -j says")
      ->type_name("N");
  app.add_flag("--accept-damaged", line.acceptDamaged,
               "Keep the part of a damaged picture (a cut or corrupt file) that decodes, the rest "
               "filled in, instead of failing it");
  app.add_option("-j,--jobs", line.jobs,
                 "With -o: convert N pictures at once, 1 to 256 (default: one per core, at most "
                 "16)")
      ->type_name("N");
  app.add_flag("--preview", line.preview, "Turn the pixel file PIXELFILE into the PNG OUT.png");
  app.add_option("--scale", line.scale, "With --preview: draw each pixel as an NxN block")
      ->type_name("N");
  app.set_version_flag("--version", std::string(kProgram) + " " + VELLUM_VERSION_STRING);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& helpOrVersion) {
    // Help and version also arrive as exceptions; `exit` prints them and returns 0. `Success`
    // derives from `ParseError`, so its handler must stay first, or --help would be reported as
    // bad usage.
    return app.exit(helpOrVersion);
  } catch (const CLI::ParseError& failure) {
    // CLI11 has an exit code for each kind of error; they are not used, so that bad usage is 2
    // throughout.
    return usageError(parseErrorMessage(app, failure, argc, argv));
  }

  // Comes before `convertOptions`, since a preview uses only the files and the scale.
  if (line.preview) {
    if (!line.outputDirectory.empty() || !line.grid.empty() || line.noAlpha) {
      return usageError("--preview takes no -o, --grid or --no-alpha");
    }
    return runPreview(line);
  }
  // Even "--scale 1" is refused here: what counts is that the option was given, not its value.
  if (line.scale) return usageError("--scale is only for --preview");
  Result<ConvertOptions> options = convertOptions(line);
  if (!options.ok()) return usageError(options.status().message());
  if (line.outputDirectory.empty()) return runSingle(line, *options);
  return runBatch(line, *options);
}

}  // namespace
}  // namespace vellum

int main(int argc, char** argv) { return vellum::run(argc, argv); }
