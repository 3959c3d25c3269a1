// vellum-host killed with SIGKILL at random moments while it makes maps: every number it printed
// before it died must be stored, with the face of the file it was made from, once it restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "child_process.h"
#include "stored_faces.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::Child;
using vellum::testing::expectedFace;
using vellum::testing::faceDifference;
using vellum::testing::patternedPixelFile;
using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runProcess;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

constexpr int kPictures = 8;
// setMap writes numbers 1..kSetNumbers, map n always from picture n % kPictures, so that its
// face is known even when the kill came before its answer was printed.
constexpr int kSetNumbers = 40;

int roundsToRun() {
  const char* text = std::getenv("VELLUM_CRASH_ROUNDS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 4;
}

std::uint64_t randomStartToUse() {
  const char* text = std::getenv("VELLUM_CRASH_RANDOM_START");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : std::random_device()();
}

// The complete lines of text; a last line without its newline was cut by the kill.
std::vector<std::string> completeLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class CrashTest : public ::testing::Test {
 protected:
  CrashTest() {
    for (int i = 0; i < kPictures; ++i) {
      writeFile(picture(i), patternedPixelFile(500 + static_cast<unsigned>(i)));
    }
  }

  std::string picture(int index) const {
    return (folder_.path() / ("pic" + std::to_string(index) + ".bin")).string();
  }
  // The face vellum-host rendered for map number into its output file, which goes.
  std::string takeRender(std::int64_t number) const {
    std::filesystem::path out = folder_.path() / ("out" + std::to_string(number) + ".bin");
    std::string face = readFile(out);
    std::filesystem::remove(out);
    return face;
  }
  std::string world() const { return (folder_.path() / "world").string(); }
  std::vector<std::string> hostArgs() const {
    return {VELLUM_HOST, "--world", world(), "--mods", VELLUM_MODS_DIR, "console"};
  }

  // The console command of line `line` of a round: mostly addMap, every fifth a setMap.
  std::string command(int line, std::mt19937_64& random) const {
    if (line % 5 == 4) {
      int number = 1 + static_cast<int>(random() % kSetNumbers);
      return "set " + picture(number % kPictures) + " " + std::to_string(number) + "\n";
    }
    return "add " + picture(line % kPictures) + "\n";
  }

  TemporaryFolder folder_;
};

TEST_F(CrashTest, EveryPrintedNumberSurvivesAKillWithItsFace) {
  const std::uint64_t randomStart = randomStartToUse();
  const int rounds = roundsToRun();
  SCOPED_TRACE("VELLUM_CRASH_RANDOM_START=" + std::to_string(randomStart));
  std::mt19937_64 random(randomStart);

  std::set<std::int64_t> everAdded;           // every number addMap printed, all rounds
  std::map<std::int64_t, int> live;           // number -> picture, still to be stored
  std::set<int> setNumbersWritten;            // setMap numbers printed, stored for good
  std::map<std::int64_t, int> previousRound;  // kept one round, deleted after the next
  int printedTotal = 0;

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Make maps until a random moment, from the very start of the process to well into it.
    std::vector<std::string> sent;
    std::map<std::int64_t, int> thisRound;  // number -> picture, printed in this round
    {
      Child host(hostArgs());
      const auto killAt =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 700);
      std::string pending;
      while (std::chrono::steady_clock::now() < killAt) {
        while (pending.size() < 4096) {
          sent.push_back(command(static_cast<int>(sent.size()), random));
          pending += sent.back();
        }
        pending.erase(0, host.feed(pending));
        host.collect(std::chrono::milliseconds(1));
      }
      host.kill();
      std::vector<std::string> lines = completeLines(host.out());
      ASSERT_LE(lines.size(), sent.size());
      ASSERT_EQ(host.err().find("raised"), std::string::npos) << host.err();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], std::regex("-?[0-9]+"))) << lines[i];
        std::int64_t number = std::stoll(lines[i]);
        std::istringstream words(sent[i]);
        std::string verb, path;
        words >> verb >> path;
        int pictureIndex = std::stoi(path.substr(path.rfind("pic") + 3));
        if (verb == "add") {
          ASSERT_LT(number, std::int64_t{INT32_MIN});
          ASSERT_TRUE(everAdded.insert(number).second) << "number " << number << " printed twice";
          live[number] = pictureIndex;
          thisRound[number] = pictureIndex;
        } else {
          ASSERT_EQ(std::to_string(number) + "\n", sent[i].substr(sent[i].rfind(' ') + 1));
          setNumbersWritten.insert(static_cast<int>(number));
        }
      }
      printedTotal += static_cast<int>(lines.size());
    }

    // Restart: everything printed is listed, and what this round printed renders its picture.
    std::string input = "list\n";
    for (const auto& [number, pictureIndex] : thisRound) {
      input += "render " + std::to_string(number) + " " +
               (folder_.path() / ("out" + std::to_string(number) + ".bin")).string() + "\n";
    }
    for (int number : setNumbersWritten) {
      input += "render " + std::to_string(number) + " " +
               (folder_.path() / ("out" + std::to_string(number) + ".bin")).string() + "\n";
    }
    // Keep the world small: maps of the round before last are checked once more, then go.
    for (const auto& [number, pictureIndex] : previousRound) {
      input += "del " + std::to_string(number) + "\n";
    }
    ProcessResult check = runProcess(hostArgs(), input);
    ASSERT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.err, "");
    std::vector<std::string> lines = completeLines(check.out);
    ASSERT_GE(lines.size(), previousRound.size());
    std::multiset<std::int64_t> listed;
    for (std::size_t i = 0; i + previousRound.size() < lines.size(); ++i) {
      listed.insert(std::stoll(lines[i]));
    }
    EXPECT_EQ(std::set<std::int64_t>(listed.begin(), listed.end()).size(), listed.size())
        << "a number is listed twice";
    for (const auto& [number, pictureIndex] : live) {
      ASSERT_EQ(listed.count(number), 1u) << "printed number " << number;
    }
    for (const auto& [number, pictureIndex] : thisRound) {
      std::string rendered = takeRender(number);
      ASSERT_EQ(
          faceDifference(rendered, expectedFace(patternedPixelFile(500 + pictureIndex), true)), "")
          << "map " << number;
    }
    for (int number : setNumbersWritten) {
      std::string rendered = takeRender(number);
      ASSERT_EQ(faceDifference(rendered,
                               expectedFace(patternedPixelFile(500 + number % kPictures), true)),
                "")
          << "map " << number;
    }
    for (std::size_t i = lines.size() - previousRound.size(); i < lines.size(); ++i) {
      ASSERT_EQ(lines[i], "true");
    }
    for (const auto& [number, pictureIndex] : previousRound) live.erase(number);
    previousRound = live;
  }
  RecordProperty("rounds", rounds);
  RecordProperty("numbers_printed", printedTotal);
  std::cout << rounds << " rounds killed, " << printedTotal << " printed answers all found, "
            << everAdded.size() << " distinct new numbers\n";
  EXPECT_GT(printedTotal, 0) << "no round lived long enough to print a number";
}

}  // namespace
