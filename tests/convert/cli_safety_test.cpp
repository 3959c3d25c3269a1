// vellum-convert against what users get wrong and what hostile files try: outputs that are
// inputs, pictures declaring absurd sizes, FIFOs and devices, names at the length limit, a run
// killed part way, and posters cut again under the same name.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "imaging/face_file.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using testing::contains;
using testing::coordinateColour;
using testing::pixelAt;
using testing::runConvert;
using testing::TemporaryFolder;

std::string expand(const TemporaryFolder& dir, const std::string& text) {
  return !text.empty() && text[0] == '@' ? dir.path().string() + text.substr(1) : text;
}

struct SameFileCase {
  std::string name;
  std::vector<std::string> arguments;  // "@" stands for the scratch directory
};

void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

class SameFileTest : public ::testing::TestWithParam<SameFileCase> {};

// The directory holds in.png, face.bin, a symbolic and a hard link to in.png, and pic.bin and
// wall-0-0.bin (PNGs despite their names). Whichever way an output is the input, nothing is
// written.
TEST_P(SameFileTest, OutputThatIsAnInputIsBadUsage) {
  TemporaryFolder dir;
  testing::save(testing::cellPicture(2, 2, 64), (dir / "in.png").string());
  std::filesystem::copy_file(dir / "in.png", dir / "pic.bin");
  std::filesystem::copy_file(dir / "in.png", dir / "wall-0-0.bin");
  testing::writeFile(dir / "face.bin", std::string(kFaceBytes, '\x7f'));
  std::filesystem::create_symlink("in.png", dir / "symbolic.png");
  std::filesystem::create_hard_link(dir / "in.png", dir / "hard.png");
  const std::vector<std::uint8_t> picture = testing::readBytes(dir / "in.png");
  const std::vector<std::string> before = dir.entries();

  std::vector<std::string> arguments;
  for (const std::string& argument : GetParam().arguments)
    arguments.push_back(expand(dir, argument));
  const testing::ProcessResult run = runConvert(arguments);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_TRUE(contains(run.err, "is the input")) << run.err;
  EXPECT_EQ(dir.entries(), before);
  EXPECT_EQ(testing::readBytes(dir / "in.png"), picture);
  EXPECT_EQ(testing::readBytes(dir / "face.bin").size(), kFaceBytes);
  EXPECT_EQ(testing::readBytes(dir / "pic.bin"), picture);
  EXPECT_EQ(testing::readBytes(dir / "wall-0-0.bin"), picture);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SameFileTest,
    ::testing::Values(SameFileCase{"same_name", {"@/in.png", "@/in.png"}},
                      SameFileCase{"other_spelling", {"@/in.png", "@/./in.png"}},
                      SameFileCase{"symbolic_link", {"@/in.png", "@/symbolic.png"}},
                      SameFileCase{"hard_link", {"@/hard.png", "@/in.png"}},
                      SameFileCase{"poster_face", {"--grid", "1x1", "@/wall-0-0.bin", "@/wall"}},
                      SameFileCase{"batch", {"-o", "@", "@/in.png", "@/pic.bin"}},
                      SameFileCase{"preview", {"--preview", "@/face.bin", "@/face.bin"}}),
    [](const ::testing::TestParamInfo<SameFileCase>& info) { return info.param.name; });

// Writes a PNG of just a header declaring `side` x `side` 16-bit RGBA pixels and one small
// compressed chunk of zeros: under a hundred bytes that would take terabytes decoded.
void writeHugePngHeader(const std::filesystem::path& path, std::uint32_t side) {
  auto bigEndian = [](std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
  };
  auto chunk = [&](std::string& out, const std::string& type, const std::string& data) {
    bigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    bigEndian(out, static_cast<std::uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string header;
  bigEndian(header, side);
  bigEndian(header, side);
  header += std::string{16, 6, 0, 0, 0};  // 16 bits, RGBA, deflate, no filter, not interlaced
  const std::string zeros(2000, '\0');
  std::string compressed(compressBound(zeros.size()), '\0');
  uLongf length = compressed.size();
  compress2(reinterpret_cast<Bytef*>(compressed.data()), &length,
            reinterpret_cast<const Bytef*>(zeros.data()), zeros.size(), 9);
  compressed.resize(length);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", compressed);
  chunk(png, "IEND", "");
  testing::writeFile(path, png);
}

TEST(PixelLimitTest, HugeDeclaredSizeIsRefusedFromTheHeader) {
  TemporaryFolder dir;
  writeHugePngHeader(dir / "huge.png", 1000000);
  const testing::ProcessResult run = runConvert({(dir / "huge.png").string(), (dir / "out.bin")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "1000000 x 1000000")) << run.err;
  EXPECT_TRUE(contains(run.err, "268435456")) << run.err;
  EXPECT_TRUE(contains(run.err, "--max-pixels")) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
}

TEST(PixelLimitTest, MaxPixelsSetsTheLimit) {
  TemporaryFolder dir;
  testing::save(testing::cellPicture(1, 1, 16), (dir / "in.png").string());  // 256 pixels
  struct Case {
    std::string limit;
    int exitCode;
  };
  for (const Case& c : {Case{"255", 1}, Case{"256", 0}, Case{"0", 2}, Case{"-1", 2}}) {
    const testing::ProcessResult run = runConvert(
        {"--max-pixels", c.limit, (dir / "in.png").string(), (dir / "out.bin").string()});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.limit << ": " << run.err;
  }
}

TEST(NotARegularFileTest, IsRefusedWithoutBlockingOrReading) {
  TemporaryFolder dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {(dir / "fifo").string(), (dir / "out.bin").string()},
           {(dir / "folder").string(), (dir / "out.bin").string()},
           {"/dev/zero", (dir / "out.bin").string()},
           {"--preview", (dir / "fifo").string(), (dir / "out.png").string()},
           {"--preview", "/dev/zero", (dir / "out.png").string()},
           {"--preview", (dir / "folder").string(), (dir / "out.png").string()}}) {
    const testing::ProcessResult run = runConvert(arguments);
    EXPECT_EQ(run.exitCode, 1) << arguments[arguments.size() - 2];
    EXPECT_TRUE(contains(run.err, "not a regular file") || contains(run.err, "is a directory"))
        << run.err;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "folder"}));
}

// --grid auto shows a picture at its own size: every face pixel carries the coordinates of the
// picture pixel it shows, the picture centred, the rest transparent.
TEST(AutoGridTest, ShowsThePictureAtItsOwnSize) {
  struct Case {
    int width;
    int height;
    std::vector<std::string> faces;
  };
  for (const Case& c :
       {Case{300,
             200,
             {"p-0-0.bin", "p-0-1.bin", "p-0-2.bin", "p-1-0.bin", "p-1-1.bin", "p-1-2.bin"}},
        Case{50, 40, {"p-0-0.bin"}}}) {
    TemporaryFolder dir;
    testing::save(testing::coordinatePicture(c.width, c.height), (dir / "in.png").string());
    const testing::ProcessResult run =
        runConvert({"--grid", "auto", (dir / "in.png").string(), (dir / "p.bin").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json manifest = nlohmann::json::parse(testing::readBytes(dir / "p.json"));
    const int columns = manifest["columns"];
    const int rows = manifest["rows"];
    ASSERT_EQ(static_cast<std::size_t>(columns * rows), c.faces.size()) << c.width;
    const int left = (128 * columns - c.width) / 2;
    const int top = (128 * rows - c.height) / 2;
    int wrong = 0;
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        Result<Face> face =
            readFaceFile(dir / c.faces[static_cast<std::size_t>(row) * columns + column]);
        ASSERT_TRUE(face.ok()) << face.status().message();
        for (int y = 0; y < 128; ++y) {
          for (int x = 0; x < 128; ++x) {
            const int px = 128 * column + x - left;
            const int py = 128 * row + y - top;
            const bool inside = px >= 0 && py >= 0 && px < c.width && py < c.height;
            const Rgba expected = inside ? coordinateColour(px, py) : Rgba{0, 0, 0, 0};
            wrong += pixelAt(*face, x, y) != expected;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
  }
}

// An output that is a stream gets the bytes as they are; a link is followed to a regular file
// or refused, never replaced by a file of its own.
TEST(OutputKindTest, StreamsAreWrittenLinksFollowedOrRefused) {
  TemporaryFolder dir;
  testing::save(testing::cellPicture(1, 1, 64), (dir / "in.png").string());
  const std::string in = (dir / "in.png").string();
  ASSERT_EQ(runConvert({in, (dir / "face.bin").string()}).exitCode, 0);
  const std::vector<std::uint8_t> face = testing::readBytes(dir / "face.bin");
  const std::string faceText(face.begin(), face.end());

  // Standard output, as "-" and through a link to the process's own descriptor.
  std::filesystem::create_symlink("/proc/self/fd/1", dir / "to-stdout");
  for (const std::string& out : {std::string("-"), (dir / "to-stdout").string()}) {
    const testing::ProcessResult run = runConvert({in, out});
    EXPECT_EQ(run.exitCode, 0) << out << ": " << run.err;
    EXPECT_TRUE(run.out == faceText) << out << ": " << run.out.size() << " bytes";
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "to-stdout"));

  // A FIFO, read as the converter writes it.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string fromFifo;
  std::thread reader([&] {
    const int fd = open((dir / "fifo").c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) fromFifo.append(buffer, n);
    close(fd);
  });
  const testing::ProcessResult fifoRun = runConvert({in, (dir / "fifo").string()});
  reader.join();
  EXPECT_EQ(fifoRun.exitCode, 0) << fifoRun.err;
  EXPECT_TRUE(fromFifo == faceText) << fromFifo.size() << " bytes";

  // A link to a regular file: the file is replaced, the link stays.
  testing::writeFile(dir / "real.bin", "old");
  std::filesystem::create_symlink("real.bin", dir / "link.bin");
  EXPECT_EQ(runConvert({in, (dir / "link.bin").string()}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
  EXPECT_EQ(testing::readBytes(dir / "real.bin"), face);

  // Links to nothing or to a directory are refused and left as they are.
  std::filesystem::create_symlink("missing.bin", dir / "dangling.bin");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink("folder", dir / "to-folder.bin");
  for (const char* name : {"dangling.bin", "to-folder.bin"}) {
    const testing::ProcessResult run = runConvert({in, (dir / name).string()});
    EXPECT_EQ(run.exitCode, 1) << name;
    EXPECT_TRUE(contains(run.err, "symbolic link")) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / name)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.bin"));
}

// Names are bytes: a picture or output whose name is not UTF-8 is converted, and its name
// shown escaped in messages and in the manifest, which stays valid JSON.
TEST(ByteNameTest, NamesThatAreNotUtf8AreConvertedAndShownEscaped) {
  TemporaryFolder dir;
  const std::string odd = "src\xff\xfe";
  testing::save(testing::cellPicture(2, 1, 64), (dir / (odd + ".png")).string());
  testing::save(testing::cellPicture(2, 1, 64), (dir / "z.png").string());
  const std::string out = (dir / "out").string();
  testing::ProcessResult run =
      runConvert({"-j", "1", "-o", out, "--grid", "2x1", (dir / (odd + ".png")).string(),
                  (dir / "z.png").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json manifest = nlohmann::json::parse(
      testing::readBytes(dir / "out" / (odd + ".json")), nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(manifest.is_object());
  EXPECT_EQ(manifest["source"], (dir / "src\\xFF\\xFE.png").string());
  EXPECT_EQ(manifest["faces"][1]["file"], "src\\xFF\\xFE-0-1.bin");
  EXPECT_TRUE(readFaceFile(dir / "out" / (odd + "-0-1.bin")).ok());
  EXPECT_TRUE(readFaceFile(dir / "out" / "z-0-1.bin").ok());

  // An output name that is not UTF-8, and a failing picture whose name is not.
  run = runConvert({"--grid", "1x1", (dir / "z.png").string(), (dir / "out\x80").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out\x80.json"));
  testing::writeFile(dir / "bad\xc3.png", "not a picture");
  run = runConvert({"-o", out, (dir / "bad\xc3.png").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "bad\\xC3.png")) << run.err;
  EXPECT_FALSE(contains(run.err, "\xc3")) << run.err;
}

// Cutting a 3x3 poster, then a 2x2 one under the same name, leaves only the 2x2 poster's files;
// files the old manifest names that are no face name of this poster stay.
TEST(PosterRecutTest, RemovesTheFacesTheNewPosterDoesNotHave) {
  TemporaryFolder dir;
  testing::save(testing::cellPicture(3, 3, 64), (dir / "in.png").string());
  testing::writeFile(dir / "wall-notes.txt", "mine");
  ASSERT_EQ(runConvert({"--grid", "3x3", (dir / "in.png").string(), (dir / "wall.bin").string()})
                .exitCode,
            0);
  ASSERT_EQ(dir.entries().size(), 12u);
  // A face no manifest lists, as a run killed long ago might have left, goes too.
  testing::writeFile(dir / "wall-7-5.bin", std::string(kFaceBytes, '\0'));
  ASSERT_EQ(runConvert({"--grid", "2x2", (dir / "in.png").string(), (dir / "wall.bin").string()})
                .exitCode,
            0);
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"in.png", "wall-0-0.bin", "wall-0-1.bin", "wall-1-0.bin",
                                      "wall-1-1.bin", "wall-notes.txt", "wall.json"}));

  // A manifest edited to list other files never leads to them.
  nlohmann::json manifest = nlohmann::json::parse(testing::readBytes(dir / "wall.json"));
  for (const char* file : {"in.png", "wall-notes.txt", "../wall-0-0.bin", "/etc/hostname"}) {
    manifest["faces"].push_back({{"file", file}, {"row", 0}, {"column", 0}});
  }
  testing::writeFile(dir / "wall.json", manifest.dump());
  ASSERT_EQ(runConvert({"--grid", "1x1", (dir / "in.png").string(), (dir / "wall.bin").string()})
                .exitCode,
            0);
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"in.png", "wall-0-0.bin", "wall-notes.txt", "wall.json"}));
}

TEST(OutputNameTest, NamesUpToTheLimitWorkLongerOnesFailBeforeWork) {
  TemporaryFolder dir;
  testing::save(testing::cellPicture(1, 1, 64), (dir / "in.png").string());
  for (const std::size_t length : {244, 250, 255}) {
    const std::string name = std::string(length - 4, 'n') + ".bin";
    for (int round = 0; round < 2; ++round) {  // the second time replaces the first
      const testing::ProcessResult run = runConvert({(dir / "in.png").string(), (dir / name)});
      EXPECT_EQ(run.exitCode, 0) << length << ": " << run.err;
      EXPECT_TRUE(readFaceFile(dir / name).ok()) << length;
    }
    std::filesystem::remove(dir / name);
  }
  const std::string tooLong = std::string(252, 'n') + ".bin";
  testing::ProcessResult run = runConvert({(dir / "in.png").string(), (dir / tooLong)});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "256 bytes long")) << run.err;
  // A poster's face names are longer than its base.
  run = runConvert({"--grid", "2x1", (dir / "in.png").string(), (dir / std::string(250, 'p'))});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "bytes long")) << run.err;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.png"});
}

// Runs argv to its end, or, when `killAtChange` is given, kills it as soon as it has made that
// many changes to the entries of `folder` (files created, renamed or removed).
void runOrKill(const std::vector<std::string>& argv, const std::filesystem::path& folder,
               std::optional<int> killAtChange) {
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(
      inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE),
      0);
  const Result<pid_t> started =
      testing::spawnChild(argv, {{.child = STDERR_FILENO, .file = "/dev/null", .flags = O_WRONLY}});
  if (!started.ok()) {
    close(watch);
    FAIL() << started.status().message();
  }
  const pid_t pid = *started;
  int status = 0;
  int changes = 0;
  while (killAtChange && waitpid(pid, &status, WNOHANG) == 0) {
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, 5) <= 0) continue;
    alignas(inotify_event) char events[4096];
    const ssize_t length = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      ++changes;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (changes >= *killAtChange) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(watch);
  waitpid(pid, &status, 0);
}

// What a kill may never leave in a folder of posters: a face or manifest cut short, or a face
// that its poster's manifest does not list; nor a temporary file, unless `temporariesAllowed`
// (one killed between naming and renaming it, which the next writer of its target removes).
// Returns what is wrong, or nothing.
std::vector<std::string> posterFolderFaults(const std::filesystem::path& folder,
                                            bool temporariesAllowed) {
  std::vector<std::string> faults;
  if (!std::filesystem::exists(folder)) return faults;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') {
      if (!temporariesAllowed) faults.push_back("temporary file " + name);
      continue;
    }
    if (entry.path().extension() == ".json") {
      if (!nlohmann::json::accept(testing::readBytes(entry.path()))) {
        faults.push_back("manifest cut short: " + name);
      }
      continue;
    }
    if (entry.file_size() != kFaceBytes) faults.push_back("face cut short: " + name);
    const std::string base = name.substr(0, name.find('-'));
    const std::filesystem::path manifestPath = folder / (base + ".json");
    bool listed = false;
    if (std::filesystem::exists(manifestPath)) {
      const nlohmann::json manifest = nlohmann::json::parse(testing::readBytes(manifestPath),
                                                            nullptr, /*allow_exceptions=*/false);
      if (manifest.is_object()) {
        for (const nlohmann::json& face : manifest["faces"]) listed |= face["file"] == name;
      }
    }
    if (!listed) faults.push_back("face without a manifest listing it: " + name);
  }
  return faults;
}

// Kills batches of posters while they put their files in place (after the first to the 58th
// change in the folder), cutting 2x2 and 3x3 posters in turn into the same folder: after every kill
// each file there is complete, and each face is listed by its poster's manifest.
TEST(KilledRunTest, LeavesCompleteFilesAndNoFaceWithoutItsManifest) {
  TemporaryFolder dir;
  auto batch = [&](const char* grid) {
    std::vector<std::string> argv =
        testing::convertCommand({"-j", "4", "--grid", grid, "-o", (dir / "out").string()});
    for (int i = 0; i < 8; ++i)
      argv.push_back((dir / ("in" + std::to_string(i) + ".png")).string());
    return argv;
  };
  for (int i = 0; i < 8; ++i) {
    testing::save(testing::photoLikePicture(200 + i, 150),
                  (dir / ("in" + std::to_string(i) + ".png")).string());
  }
  std::filesystem::create_directory(dir / "out");
  runOrKill(batch("3x3"), dir / "out", std::nullopt);
  ASSERT_TRUE(posterFolderFaults(dir / "out", false).empty());
  for (int kill = 1; kill < 60; kill += 3) {
    runOrKill(batch(kill % 2 == 0 ? "3x3" : "2x2"), dir / "out", kill);
    const std::vector<std::string> faults = posterFolderFaults(dir / "out", true);
    EXPECT_TRUE(faults.empty()) << "killed at change " << kill << ": " << faults[0];
  }
  // A run to the end rewrites every target, taking what the killed ones left with it.
  runOrKill(batch("3x3"), dir / "out", std::nullopt);
  const std::vector<std::string> faults = posterFolderFaults(dir / "out", false);
  EXPECT_TRUE(faults.empty()) << faults[0];
}

// The "error:" lines of a run's stderr, in order.
std::vector<std::string> errorLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (contains(line, ": error: ")) lines.push_back(line);
  }
  return lines;
}

// Damaged files of several kinds, each in `dir`, for a batch to fail on.
std::vector<std::string> writeDamagedFiles(const TemporaryFolder& dir) {
  const std::string jpeg = (dir / "source.jpg").string();
  const std::string png = (dir / "source.png").string();
  testing::save(testing::photoLikePicture(700, 500), jpeg);
  testing::save(testing::photoLikePicture(300, 200), png);
  const std::vector<std::uint8_t> jpegBytes = testing::readBytes(jpeg);
  const std::vector<std::uint8_t> pngBytes = testing::readBytes(png);
  auto cut = [](const std::vector<std::uint8_t>& bytes, std::size_t keep) {
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
  };
  std::string scrambled(pngBytes.begin(), pngBytes.end());
  for (std::size_t i = scrambled.size() / 2; i < scrambled.size() - 100; i += 31) {
    scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
  }
  const std::vector<std::pair<std::string, std::string>> files = {
      {"d_truncated.jpg", cut(jpegBytes, jpegBytes.size() / 3)},
      {"d_header_only.jpg", cut(jpegBytes, 700)},
      {"d_truncated.png", cut(pngBytes, pngBytes.size() / 2)},
      {"d_scrambled.png", scrambled},
      {"d_not_a_picture.png", "just some text"},
      {"d_empty.gif", ""},
  };
  std::vector<std::string> paths;
  for (const auto& [name, bytes] : files) {
    testing::writeFile(dir / name, bytes);
    paths.push_back((dir / name).string());
  }
  return paths;
}

// Pictures converted at once on many threads: each damaged file fails with the message it gets
// when converted alone (not another's, not an empty one), and each good one is written whatever
// its neighbours did.
TEST(ParallelBatchTest, EveryFailureHasItsOwnMessage) {
  TemporaryFolder dir;
  const std::vector<std::string> damaged = writeDamagedFiles(dir);
  std::map<std::string, std::string> alone;  // damaged file -> its message alone
  for (const std::string& file : damaged) {
    const testing::ProcessResult run = runConvert({"-o", (dir / "alone").string(), file});
    EXPECT_EQ(run.exitCode, 1) << file;
    const std::vector<std::string> lines = errorLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    alone[file] = lines[0];
  }
  std::vector<std::string> arguments = {"-j", "32", "-o", (dir / "out").string()};
  std::vector<std::string> expected;
  for (int i = 0; i < 48; ++i) {
    const std::string input = (dir / ("good" + std::to_string(i) + ".jpg")).string();
    testing::save(testing::photoLikePicture(200 + i, 150), input);
    arguments.push_back(input);
    if (i % 8 == 3) {
      const std::string& file = damaged[static_cast<std::size_t>(i / 8)];
      arguments.push_back(file);
      expected.push_back(alone[file]);
    }
  }
  for (int round = 0; round < 4; ++round) {
    const testing::ProcessResult run = runConvert(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(errorLines(run.err), expected) << run.err;
    EXPECT_TRUE(contains(run.err, "6 of 54 pictures failed: ")) << run.err;
    for (int i = 0; i < 48; ++i) {
      EXPECT_TRUE(readFaceFile(dir / "out" / ("good" + std::to_string(i) + ".bin")).ok()) << i;
    }
  }
}

// Inputs with one output: the first that succeeds writes it, and only then are the others
// skipped in its name.
TEST(BatchDuplicateTest, TheFirstInputThatSucceedsWritesTheOutput) {
  TemporaryFolder dir;
  for (const char* folder : {"a", "b", "c"}) std::filesystem::create_directory(dir / folder);
  testing::writeFile(dir / "a" / "x.png", "damaged");
  testing::save(testing::cellPicture(1, 1, 32), (dir / "b" / "x.png").string());
  testing::save(testing::cellPicture(2, 2, 32), (dir / "c" / "x.jpg").string());
  const testing::ProcessResult run =
      runConvert({"-j", "4", "-o", (dir / "out").string(), (dir / "a" / "x.png").string(),
                  (dir / "b" / "x.png").string(), (dir / "c" / "x.jpg").string()});
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> lines = errorLines(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_TRUE(contains(lines[0], (dir / "a" / "x.png").string())) << lines[0];
  EXPECT_TRUE(contains(lines[1], "skipping " + (dir / "c" / "x.jpg").string() + ": its output " +
                                     (dir / "out" / "x.bin").string() +
                                     " is already written from " + (dir / "b" / "x.png").string()))
      << lines[1];
  Result<Face> face = readFaceFile(dir / "out" / "x.bin");
  ASSERT_TRUE(face.ok());
  EXPECT_TRUE(testing::near(pixelAt(*face, 64, 64), testing::cellColour(0), 2));
}

}  // namespace
}  // namespace vellum
