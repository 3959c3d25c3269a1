// vellum-convert as its users expect it from other programs: an output's name says its format,
// every number is read alike, a mistyped option gets a suggestion, a wrong folder is found
// before any work, and Ctrl-C stops a batch cleanly.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_pictures.h"

namespace vellum {
namespace {

using testing::contains;
using testing::runConvert;
using testing::TemporaryFolder;

struct OutputCase {
  std::vector<std::string> arguments;  // IN stands for the picture, the last is the output
  int exitCode;
  std::string says;    // on stderr, when not empty
  std::string starts;  // what the output file starts with, when written
};

// .bin or no suffix is a pixel file, .png a PNG of the face; anything else, a preview into
// another name or a poster to standard output is bad usage that writes nothing.
TEST(OutputNameTest, TheSuffixSaysTheFormat) {
  TemporaryFolder dir;
  const std::string in = (dir / "in.png").string();
  testing::save(testing::cellPicture(2, 2, 32), in);
  ASSERT_EQ(runConvert({in, (dir / "face.bin").string()}).exitCode, 0);
  const std::string face = (dir / "face.bin").string();
  for (const OutputCase& c : {
           OutputCase{{"IN", "out.png"}, 0, "", "\x89PNG"},
           OutputCase{{"IN", "out"}, 0, "", ""},
           OutputCase{{"IN", "out.jpg"}, 2, "ends in '.jpg': expected .bin or no suffix", ""},
           OutputCase{{"--grid", "2x1", "IN", "poster.png"}, 2, "its faces are pixel files", ""},
           OutputCase{{"--grid", "2x1", "IN", "-"}, 2, "cannot go to standard output", ""},
           OutputCase{{"--preview", face, "again.bin"}, 2, "must end in .png", ""},
       }) {
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(argument == "IN" ? in : argument);
    }
    const std::filesystem::path out = dir / arguments.back();
    if (arguments.back() != "-" && arguments.back() != face) arguments.back() = out.string();
    const testing::ProcessResult run = runConvert(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << arguments.back() << ": " << run.err;
    if (!c.says.empty()) {
      EXPECT_TRUE(contains(run.err, "vellum-convert: " + std::string())) << run.err;
      EXPECT_TRUE(contains(run.err, c.says)) << run.err;
    }
    if (c.exitCode == 0 && !c.starts.empty()) {
      EXPECT_EQ(testing::readFile(out).substr(0, c.starts.size()), c.starts);
    }
    if (c.exitCode != 0) {
      EXPECT_FALSE(std::filesystem::exists(out)) << out;
    }
  }
  for (const std::string& entry : dir.entries()) {
    EXPECT_FALSE(entry.starts_with("-")) << entry;
  }
}

// Every option's number is read by one rule: decimal digits only, in range.
TEST(OptionNumberTest, EveryOptionReadsNumbersAlike) {
  TemporaryFolder dir;
  const std::string in = (dir / "in.png").string();
  testing::save(testing::cellPicture(1, 1, 16), in);
  ASSERT_EQ(runConvert({in, (dir / "face.bin").string()}).exitCode, 0);
  const std::string faces = (dir / "faces").string();
  const std::string face = (dir / "face.bin").string();
  const std::string png = (dir / "face.png").string();
  for (const std::string bad : {"+5", "0x10", " 3", "3 ", "0", ""}) {
    for (const std::vector<std::string>& arguments : {
             std::vector<std::string>{"-j", bad, "-o", faces, in},
             std::vector<std::string>{"-j", bad, in, face},
             std::vector<std::string>{"--preview", "--scale", bad, face, png},
             std::vector<std::string>{"--frame", bad, in, face},
             std::vector<std::string>{"--max-pixels", bad, in, face},
             std::vector<std::string>{"--max-memory", bad, in, face},
             std::vector<std::string>{"--batch-memory", bad, "-o", faces, in},
         }) {
      const testing::ProcessResult run = runConvert(arguments);
      EXPECT_EQ(run.exitCode, 2) << arguments[0] << " '" << bad << "': " << run.err;
      const std::string& option = arguments[0] == "--preview" ? arguments[1] : arguments[0];
      std::string expected = "vellum-convert: bad " + option;
      expected += " '" + bad + "': expected a whole number";
      EXPECT_TRUE(contains(run.err, expected)) << run.err;
    }
  }
  EXPECT_EQ(runConvert({"-j", "256", "-o", faces, in}).exitCode, 0);
  EXPECT_EQ(runConvert({"-j", "257", "-o", faces, in}).exitCode, 2);
  EXPECT_EQ(runConvert({"--preview", "--scale", "16", face, png}).exitCode, 0);
  EXPECT_EQ(runConvert({"--preview", "--scale", "17", face, png}).exitCode, 2);
}

// A mistyped option is named with the one meant, under the program's name; one nothing is near
// is named alone.
TEST(UsageErrorTest, NamesTheProgramAndSuggestsTheOption) {
  for (const auto& [word, meant] :
       std::vector<std::pair<std::string, std::string>>{{"--fti", "--fit"},
                                                        {"--gird", "--grid"},
                                                        {"--no-alhpa", "--no-alpha"},
                                                        {"--frames", "--frame"},
                                                        {"--zzzzzz", ""}}) {
    const testing::ProcessResult run = runConvert({word, "x", "a", "b"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.starts_with("vellum-convert: unknown option '" + word + "'")) << run.err;
    if (meant.empty()) {
      EXPECT_FALSE(contains(run.err, "did you mean")) << run.err;
    } else {
      EXPECT_TRUE(contains(run.err, "did you mean '" + meant + "'?")) << run.err;
    }
  }
}

// A pixel file given as the picture is named as one; an output into a folder that does not
// exist fails before the picture is read (a damaged one would fail for its damage otherwise).
TEST(UsageErrorTest, PixelFileAndMissingFolderAreNamed) {
  TemporaryFolder dir;
  const std::string in = (dir / "in.png").string();
  testing::save(testing::cellPicture(1, 1, 16), in);
  ASSERT_EQ(runConvert({in, (dir / "face.bin").string()}).exitCode, 0);
  const testing::ProcessResult pixels =
      runConvert({(dir / "face.bin").string(), (dir / "again.bin").string()});
  EXPECT_EQ(pixels.exitCode, 1);
  EXPECT_TRUE(contains(pixels.err, "most likely a pixel file already")) << pixels.err;

  testing::writeFile(dir / "cut.png", testing::readFile(in).substr(0, 60));
  const testing::ProcessResult missing =
      runConvert({(dir / "cut.png").string(), (dir / "nowhere" / "out.bin").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(contains(missing.err, "its folder " + (dir / "nowhere").string() + " does not exist"))
      << missing.err;
}

// Ctrl-C during a batch finishes the pictures under way, says how many were converted, and
// leaves only whole pixel files.
TEST(InterruptTest, SigintStopsABatchSayingHowFarItGot) {
  TemporaryFolder dir;
  std::vector<std::string> arguments = {"-j", "1", "-o", (dir / "faces").string()};
  const vips::VImage picture = testing::photoLikePicture(3000, 2000);
  constexpr int kPictures = 40;
  for (int i = 0; i < kPictures; ++i) {
    const std::string path = (dir / ("p" + std::to_string(i) + ".png")).string();
    if (i == 0) {
      testing::save(picture, path);
    } else {
      std::filesystem::copy_file(dir / "p0.png", path);
    }
    arguments.push_back(path);
  }
  const int written = O_WRONLY | O_CREAT | O_TRUNC;
  const Result<pid_t> pid = testing::spawnChild(
      testing::convertCommand(arguments),
      {{.child = STDERR_FILENO, .file = (dir / "stderr").string(), .flags = written}});
  ASSERT_TRUE(pid.ok());
  // A batch puts its files in place together, so nothing shows how far it is: the pictures take
  // about a tenth of a second each, the whole batch seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  kill(*pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
  const std::string err = testing::readFile(dir / "stderr");
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 130) << err;
  int converted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "faces")) {
    EXPECT_EQ(entry.path().extension(), ".bin") << entry.path();
    EXPECT_EQ(std::filesystem::file_size(entry.path()), kFaceBytes) << entry.path();
    ++converted;
  }
  EXPECT_LT(converted, kPictures);
  EXPECT_TRUE(contains(err, "vellum-convert: interrupted: " + std::to_string(converted) + " of " +
                                std::to_string(kPictures) + " pictures converted"))
      << err;
}

}  // namespace
}  // namespace vellum
