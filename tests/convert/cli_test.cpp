// vellum-convert run as a separate process: outputs, poster files, exit codes and messages, and
// that failures leave no files behind.

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "imaging/face_file.h"
#include "test_pictures.h"

namespace vellum {
namespace {

using testing::contains;
using testing::coordinateColour;
using testing::describe;
using testing::pixelAt;
using testing::runConvert;
using testing::TemporaryFolder;

TEST(ConvertCliTest, WritesOnePixelFile) {
  TemporaryFolder dir;
  testing::save(testing::cellPicture(1, 1, 200), (dir / "in.png").string());
  const testing::ProcessResult run = runConvert({(dir / "in.png").string(), (dir / "out.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  Result<Face> face = readFaceFile(dir / "out.bin");
  ASSERT_TRUE(face.ok()) << face.status().message();
  EXPECT_TRUE(testing::near(pixelAt(*face, 64, 64), testing::cellColour(0), 2));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.png", "out.bin"}));
}

// A 384x256 picture made into a 3x2 poster is not scaled, so every face pixel must carry the
// coordinates of the picture pixel it came from: faces meet edge to edge, in the right order.
TEST(ConvertCliTest, PosterFacesMeetEdgeToEdge) {
  TemporaryFolder dir;
  testing::save(testing::coordinatePicture(384, 256), (dir / "in.png").string());
  const testing::ProcessResult run =
      runConvert({"--grid", "3x2", (dir / "in.png").string(), (dir / "poster.bin").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const nlohmann::json manifest = nlohmann::json::parse(testing::readBytes(dir / "poster.json"));
  EXPECT_EQ(manifest["columns"], 3);
  EXPECT_EQ(manifest["rows"], 2);
  ASSERT_EQ(manifest["faces"].size(), 6u);
  for (const nlohmann::json& entry : manifest["faces"]) {
    const int row = entry["row"];
    const int column = entry["column"];
    const std::string file = entry["file"];
    EXPECT_EQ(file, "poster-" + std::to_string(row) + "-" + std::to_string(column) + ".bin");
    Result<Face> face = readFaceFile(dir / file);
    ASSERT_TRUE(face.ok()) << face.status().message();
    int wrong = 0;
    for (int y = 0; y < kFaceSide; ++y) {
      for (int x = 0; x < kFaceSide; ++x) {
        wrong += pixelAt(*face, x, y) != coordinateColour(128 * column + x, 128 * row + y);
      }
    }
    EXPECT_EQ(wrong, 0) << file << " top-left " << describe(pixelAt(*face, 0, 0));
  }
  EXPECT_EQ(dir.entries().size(), 8u);  // in.png, poster.json and six faces.
}

TEST(ConvertCliTest, AutoGridNamesFilesFromOutWithoutBin) {
  TemporaryFolder dir;
  testing::save(testing::cellPicture(3, 1, 100), (dir / "in.png").string());
  const testing::ProcessResult run =
      runConvert({"--grid", "auto", (dir / "in.png").string(), (dir / "wide").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.png", "wide-0-0.bin", "wide-0-1.bin",
                                                     "wide-0-2.bin", "wide.json"}));
}

// Half-transparent orange, wide so that contain leaves transparent bands above and below: with
// --no-alpha both the picture and the bands are flattened onto the background's colour.
TEST(ConvertCliTest, NoAlphaFlattensOntoTheBackground) {
  TemporaryFolder dir;
  testing::save(vips::VImage::black(256, 64, vips::VImage::option()->set("bands", 4))
                    .linear({1, 1, 1, 1}, {200, 100, 50, 128})
                    .cast(VIPS_FORMAT_UCHAR)
                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
                (dir / "in.png").string());
  struct Case {
    std::vector<std::string> options;
    Rgba picture;
    Rgba band;
  };
  // 200 * 128/255 + 255 * 127/255 = 227.4, and so on.
  for (const Case& c : {
           Case{{}, {200, 100, 50, 128}, {0, 0, 0, 0}},
           Case{{"--no-alpha"}, {100, 50, 25, 255}, {0, 0, 0, 255}},
           Case{{"--no-alpha", "--background", "#FFFFFF"},
                {227, 177, 152, 255},
                {255, 255, 255, 255}},
           Case{{"--no-alpha", "--background", "#20406080"}, {116, 82, 73, 255}, {32, 64, 96, 255}},
       }) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back((dir / "in.png").string());
    arguments.push_back((dir / "out.bin").string());
    const testing::ProcessResult run = runConvert(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Result<Face> face = readFaceFile(dir / "out.bin");
    ASSERT_TRUE(face.ok()) << face.status().message();
    const std::string given = ::testing::PrintToString(c.options);
    EXPECT_TRUE(testing::near(pixelAt(*face, 64, 64), c.picture, 1))
        << given << ": " << describe(pixelAt(*face, 64, 64));
    EXPECT_EQ(pixelAt(*face, 64, 2), c.band) << given << ": " << describe(pixelAt(*face, 64, 2));
  }
}

// A picture of the map's own size is not resampled, so its flattened colours are exact: each the
// nearest whole value to colour * alpha + background * (1 - alpha), never one below it.
TEST(ConvertCliTest, NoAlphaRoundsToTheNearestValue) {
  TemporaryFolder dir;
  testing::save(vips::VImage::black(128, 128, vips::VImage::option()->set("bands", 4))
                    .linear({1, 1, 1, 1}, {201, 101, 51, 128})
                    .cast(VIPS_FORMAT_UCHAR)
                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
                (dir / "in.png").string());
  struct Case {
    const char* background;
    Rgba expected;
  };
  // 201 * 128/255 = 100.9, 101 * 128/255 = 50.7, 51 * 128/255 = 25.6;
  // 201 * 128/255 + 255 * 127/255 = 227.9, and so on.
  for (const Case& c :
       {Case{"#000000", {101, 51, 26, 255}}, Case{"#FFFFFF", {228, 178, 153, 255}}}) {
    const testing::ProcessResult run =
        runConvert({"--no-alpha", "--background", c.background, (dir / "in.png").string(),
                    (dir / "out.bin").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Result<Face> face = readFaceFile(dir / "out.bin");
    ASSERT_TRUE(face.ok()) << face.status().message();
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{64, 64}, std::pair{127, 127}}) {
      EXPECT_EQ(pixelAt(*face, x, y), c.expected)
          << c.background << " at " << x << "," << y << ": " << describe(pixelAt(*face, x, y));
    }
  }
}

TEST(ConvertCliTest, PreviewTurnsPixelFileIntoPng) {
  TemporaryFolder dir;
  testing::save(testing::coordinatePicture(128, 128), (dir / "in.png").string());
  ASSERT_EQ(runConvert({(dir / "in.png").string(), (dir / "face.bin").string()}).exitCode, 0);
  const testing::ProcessResult run = runConvert(
      {"--preview", "--scale", "2", (dir / "face.bin").string(), (dir / "face.png").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  vips::VImage png = vips::VImage::new_from_file((dir / "face.png").c_str());
  EXPECT_EQ(png.width(), 256);
  const std::vector<double> pixel = png.getpoint(2 * 77 + 1, 2 * 5);
  const Rgba expected = coordinateColour(77, 5);
  EXPECT_EQ(pixel,
            (std::vector<double>{double(expected.r), double(expected.g), double(expected.b), 255}));
}

TEST(ConvertCliTest, ConvertsManyInputsIntoDirectory) {
  TemporaryFolder dir;
  testing::save(testing::cellPicture(1, 1, 50), (dir / "one.png").string());
  testing::save(testing::cellPicture(2, 1, 50), (dir / "two.jpg").string());
  testing::writeFile(dir / "broken.png", "not a picture");
  const std::filesystem::path outDir = dir / "maps";
  const testing::ProcessResult run =
      runConvert({"-o", outDir.string(), (dir / "one.png").string(), (dir / "broken.png").string(),
                  (dir / "two.jpg").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, (dir / "broken.png").string())) << run.err;
  EXPECT_FALSE(contains(run.err, "\r")) << "progress bar drawn on a non-terminal";
  // The failure, then the summary naming it.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  EXPECT_TRUE(contains(
      run.err, "vellum-convert: 1 of 3 pictures failed: " + (dir / "broken.png").string() + " ("))
      << run.err;
  EXPECT_TRUE(readFaceFile(outDir / "one.bin").ok());
  EXPECT_TRUE(readFaceFile(outDir / "two.bin").ok());
  EXPECT_FALSE(std::filesystem::exists(outDir / "broken.bin"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outDir), {}), 2);

  const testing::ProcessResult posters =
      runConvert({"--grid", "2x1", "-o", outDir.string(), (dir / "two.jpg").string()});
  ASSERT_EQ(posters.exitCode, 0) << posters.err;
  EXPECT_EQ(posters.err, "");  // Nothing on a non-terminal when all goes well.
  EXPECT_TRUE(readFaceFile(outDir / "two-0-1.bin").ok());
  EXPECT_TRUE(std::filesystem::exists(outDir / "two.json"));
}

// Runs vellum-convert with `arguments`, its stderr a terminal; returns what it wrote there.
std::string stderrOnTerminal(const std::vector<std::string>& arguments) {
  int terminal = -1;
  int child = -1;
  if (openpty(&terminal, &child, nullptr, nullptr, nullptr) != 0) return "(no terminal)";
  // The child gets the terminal's other side as its stderr, and not this side.
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  const Result<pid_t> pid = testing::spawnChild(testing::convertCommand(arguments),
                                                {{.child = STDERR_FILENO, .ours = child}});
  close(child);
  std::string shown;
  char buffer[4096];
  // The terminal answers EIO once the child has closed its side.
  for (ssize_t n; pid.ok() && (n = read(terminal, buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  int status = 0;
  if (pid.ok()) waitpid(*pid, &status, 0);
  return shown;
}

// On a terminal a batch draws its progress and clears it; a failure still ends with the
// summary line.
TEST(ConvertCliTest, BatchShowsProgressOnATerminal) {
  TemporaryFolder dir;
  testing::save(testing::cellPicture(1, 1, 50), (dir / "one.png").string());
  testing::writeFile(dir / "broken.png", "not a picture");
  const std::string shown = stderrOnTerminal(
      {"-o", (dir / "out").string(), (dir / "one.png").string(), (dir / "broken.png").string()});
  EXPECT_TRUE(contains(shown, "2/2")) << shown;
  EXPECT_TRUE(contains(shown, "\r\033[K")) << shown;
  EXPECT_TRUE(contains(shown, "1 of 2 pictures failed: " + (dir / "broken.png").string())) << shown;
  const std::string poster =
      stderrOnTerminal({"--grid", "2x2", (dir / "one.png").string(), (dir / "wall").string()});
  // The label names the picture in hand: its path, or as much of the path's end as fits.
  const std::size_t at = poster.find("0/1 ");
  ASSERT_NE(at, std::string::npos) << poster;
  const std::string label = poster.substr(at + 4, poster.find_first_of("\r\033", at) - (at + 4));
  const std::string picture = (dir / "one.png").string();
  EXPECT_TRUE(label == picture || (label.starts_with("...") && label.size() > 3 + 7 &&
                                   picture.ends_with(label.substr(3))))
      << label;
}

TEST(ConvertCliTest, HelpListsExitCodes) {
  const testing::ProcessResult run = runConvert({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(contains(run.out, "Exit codes")) << run.out;
  EXPECT_TRUE(contains(run.out, "--grid")) << run.out;
}

struct FailureCase {
  std::string name;
  // Arguments; "@" at the start of one stands for the scratch directory's path.
  std::vector<std::string> arguments;
  int exitCode;
  std::string mentions;     // The message names this (after "@" expansion); empty: anything.
  std::string directory{};  // Created in the scratch directory beforehand, if not empty.
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ConvertFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Every failure exits with its code, says what was wrong and leaves the directory, which holds
// a picture, a text file and an earlier output, exactly as it was.
TEST_P(ConvertFailureTest, ReportsAndLeavesNoOutput) {
  const FailureCase& c = GetParam();
  TemporaryFolder dir;
  testing::save(testing::cellPicture(2, 2, 64), (dir / "in.png").string());
  testing::writeFile(dir / "notes.txt", "not a picture");
  testing::writeFile(dir / "old.bin", "earlier output");
  if (!c.directory.empty()) std::filesystem::create_directory(dir / c.directory);
  const std::vector<std::string> before = dir.entries();
  auto expand = [&](std::string text) {
    if (!text.empty() && text[0] == '@') text = dir.path().string() + text.substr(1);
    return text;
  };
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(expand(argument));

  const testing::ProcessResult run = runConvert(arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_FALSE(run.err.empty());
  EXPECT_TRUE(contains(run.err, expand(c.mentions))) << run.err;
  EXPECT_EQ(dir.entries(), before);
  EXPECT_EQ(testing::readBytes(dir / "old.bin").size(), std::string("earlier output").size());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ConvertFailureTest,
    ::testing::Values(
        FailureCase{"not_a_picture", {"@/notes.txt", "@/old.bin"}, 1, "@/notes.txt"},
        FailureCase{"missing_input", {"@/absent.png", "@/out.bin"}, 1, "@/absent.png"},
        FailureCase{
            "output_under_a_file", {"@/in.png", "@/notes.txt/out.bin"}, 1, "@/notes.txt/out.bin"},
        FailureCase{
            "output_in_missing_directory", {"@/in.png", "@/none/out.bin"}, 1, "@/none/out.bin"},
        // A directory in the place of one face makes the whole poster fail.
        FailureCase{"poster_face_blocked",
                    {"--grid", "2x2", "@/in.png", "@/poster.bin"},
                    1,
                    "@/poster-1-1.bin",
                    "poster-1-1.bin"},
        FailureCase{"grid_of_zero", {"--grid", "0x2", "@/in.png", "@/out.bin"}, 2, "0x2"},
        FailureCase{"bad_fit", {"--fit", "fill", "@/in.png", "@/out.bin"}, 2, "fill"},
        FailureCase{"bad_background", {"--background", "#12", "@/in.png", "@/out.bin"}, 2, "#12"},
        FailureCase{"unknown_option", {"--sharpen", "@/in.png", "@/out.bin"}, 2, "--sharpen"},
        FailureCase{"no_arguments", {}, 2, ""},
        FailureCase{"too_many_files", {"@/in.png", "@/a.bin", "@/b.bin"}, 2, ""},
        FailureCase{"preview_of_picture", {"--preview", "@/in.png", "@/out.png"}, 1, "@/in.png"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vellum
