// Worlds of the earlier key layout (each key behind its category as 4 big-endian bytes) open,
// with every map listed and rendering as before, also when the conversion is killed midway.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mc/level_storage.h"
#include "temporary_folder.h"
#include "world_files.h"

namespace {

using vellum::testing::mapRecord;
using vellum::testing::patternedPixelFile;
using vellum::testing::rawWorldContents;
using vellum::testing::readFile;
using vellum::testing::runHost;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeRawWorld;

std::string behindCategory(std::uint32_t category, const std::string& key) {
  std::string encoded;
  for (int shift = 24; shift >= 0; shift -= 8) {
    encoded.push_back(static_cast<char>((category >> shift) & 0xFF));
  }
  return encoded + key;
}

// A world as the earlier layout left it: maps numbered from 2^32 by its counter and two chosen
// by setMap, the counter, and a key another caller put in category 9.
std::map<std::int64_t, unsigned> writeOldWorld(const std::filesystem::path& worldDir, int counted) {
  std::map<std::int64_t, unsigned> maps{{-7, 1}, {12, 2}};
  for (int i = 0; i < counted; ++i) maps.emplace((std::int64_t{1} << 32) + i, 10 + i % 5);
  std::map<std::string, std::string> entries;
  for (const auto& [number, variant] : maps) {
    entries.emplace(behindCategory(6, "map_" + std::to_string(number)), mapRecord(number, variant));
  }
  entries.emplace(behindCategory(0, "nextUniqueId"),
                  std::to_string((std::int64_t{1} << 32) + 1024));
  entries.emplace(behindCategory(9, "unrelated"), "kept");
  writeRawWorld(worldDir, entries);
  return maps;
}

// Every map listed once, rendering its face, under plain keys only.
void expectConverted(const std::filesystem::path& worldDir,
                     const std::map<std::int64_t, unsigned>& maps, const std::string& where) {
  std::map<std::string, std::string> contents = rawWorldContents(worldDir);
  EXPECT_EQ(contents.size(), maps.size() + 2) << where;
  for (const auto& [number, variant] : maps) {
    auto stored = contents.find("map_" + std::to_string(number));
    ASSERT_NE(stored, contents.end()) << where << ": map " << number;
    EXPECT_TRUE(stored->second == mapRecord(number, variant)) << where << ": map " << number;
  }
  EXPECT_EQ(contents["unrelated"], "kept") << where;
  EXPECT_EQ(contents.count("nextUniqueId"), 1u) << where;
}

class KeyConversionTest : public ::testing::Test {
 protected:
  std::filesystem::path world() const { return folder_ / "world"; }
  TemporaryFolder folder_;
};

TEST_F(KeyConversionTest, EveryMapListsAndRendersAsBefore) {
  std::map<std::int64_t, unsigned> maps = writeOldWorld(world(), 6);
  vellum::testing::ProcessResult listed = runHost(world(), {"list"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::string expected;
  // Oldest first: the earlier counter's numbers (2^32 and up) in counting order, then the
  // numbers callers chose, lowest first.
  std::vector<std::int64_t> numbers;
  numbers.reserve(maps.size());
  for (const auto& [number, variant] : maps) numbers.push_back(number);
  std::sort(numbers.begin(), numbers.end(), [](std::int64_t left, std::int64_t right) {
    constexpr std::int64_t kCounted = std::int64_t{1} << 32;
    return std::pair(left < kCounted, left) < std::pair(right < kCounted, right);
  });
  for (std::int64_t number : numbers) expected += std::to_string(number) + "\n";
  EXPECT_EQ(listed.out, expected);
  for (const auto& [number, variant] : maps) {
    std::filesystem::path out = folder_ / "out.bin";
    ASSERT_EQ(runHost(world(), {"render", std::to_string(number), out.string()}).exitCode, 0);
    EXPECT_TRUE(readFile(out) == patternedPixelFile(variant)) << number;
  }
  expectConverted(world(), maps, "after opening");

  // New numbers are negative and so never meet the old counter's.
  vellum::testing::ProcessResult added = runHost(world(), {"add", (folder_ / "out.bin").string()});
  EXPECT_EQ(added.out, "-4294967295\n") << added.err;
}

TEST_F(KeyConversionTest, TwoKeysThatWouldBecomeOneAreRefusedAndLeftAlone) {
  writeRawWorld(world(), {{behindCategory(6, "map_1"), mapRecord(1, 1)},
                          {behindCategory(9, "map_1"), "other"}});
  EXPECT_THROW(LevelStorage::open(world()), StorageError);
  EXPECT_EQ(rawWorldContents(world()).size(), 2u);
}

TEST_F(KeyConversionTest, WorldAboveTheLimitIsRefusedUnchangedNamingTheWayOut) {
  writeOldWorld(world(), 4);
  auto files = [&] {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(world() / "db")) {
      found[entry.path().filename().string()] = readFile(entry.path());
    }
    return found;
  };
  const std::map<std::string, std::string> before = files();
  StorageOptions options;
  options.conversionLimitBytes = 100'000;
  try {
    LevelStorage::open(world(), options);
    FAIL() << "opened";
  } catch (const StorageError& error) {
    EXPECT_NE(std::string(error.what()).find("--convert-any-size"), std::string::npos)
        << error.what();
    EXPECT_NE(std::string(error.what()).find("the world was not changed"), std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(files() == before) << "a file of the refused world changed";
  EXPECT_EQ(rawWorldContents(world()).count(behindCategory(0, "nextUniqueId")), 1u);
  vellum::testing::ProcessResult listed = runHost(world(), {"--convert-any-size", "list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
}

// Starts vellum-host list on worldDir; returns its process id.
pid_t startList(const std::filesystem::path& worldDir) {
  std::string host = VELLUM_HOST;
  std::string worldOption = "--world";
  std::string worldPath = worldDir.string();
  std::string command = "list";
  char* argv[] = {host.data(), worldOption.data(), worldPath.data(), command.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST_F(KeyConversionTest, KillDuringTheConversionLeavesAWorldThatOpens) {
  std::filesystem::path pristine = folder_ / "pristine";
  std::map<std::int64_t, unsigned> maps = writeOldWorld(pristine, 60);
  // What a killed host leaves in its temporary folder goes with the test's.
  std::filesystem::create_directory(folder_ / "tmp");
  const char* earlier = std::getenv("TMPDIR");
  struct RestoredAtEnd {
    std::optional<std::string> value;
    ~RestoredAtEnd() {
      if (value) {
        ::setenv("TMPDIR", value->c_str(), 1);
      } else {
        ::unsetenv("TMPDIR");
      }
    }
  } restored{earlier != nullptr ? std::optional<std::string>(earlier) : std::nullopt};
  ASSERT_EQ(::setenv("TMPDIR", (folder_ / "tmp").c_str(), 1), 0);

  // How long a whole run takes, to spread the kills over its second half, where the conversion
  // is written (the first half reads the world and builds the batch).
  std::filesystem::copy(pristine, world(), std::filesystem::copy_options::recursive);
  auto started = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(startList(world()), &status, 0);
  auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    std::filesystem::path copy = folder_ / ("round" + std::to_string(round));
    std::filesystem::copy(pristine, copy, std::filesystem::copy_options::recursive);
    pid_t pid = startList(copy);
    std::this_thread::sleep_for(whole * (kRounds + round) / (2 * kRounds));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    vellum::testing::ProcessResult listed = runHost(copy, {"list"});
    ASSERT_EQ(listed.exitCode, 0) << "round " << round << ": " << listed.err;
    expectConverted(copy, maps, "round " + std::to_string(round));
    std::filesystem::remove_all(copy);
  }
  // What the killed hosts' looks left is removed by the next look, and that look's own folder
  // when it is done.
  const std::filesystem::path last = folder_ / "last";
  std::filesystem::copy(pristine, last, std::filesystem::copy_options::recursive);
  vellum::testing::ProcessResult listed = runHost(last, {"list"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "tmp")) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

// The game's own keys (text keys, chunk keys, a plain map_-77) beside keys of the earlier
// layout, written and read back with Debian's python3-plyvel (plain_keys_plyvel.py).
TEST_F(KeyConversionTest, PlainKeysBesidePrefixedOnesAreKeptByteForByteAsPlyvelReadsThem) {
  vellum::testing::ProcessResult checked = vellum::testing::runProcess(
      {"/usr/bin/python3", VELLUM_PLYVEL_CHECK, VELLUM_HOST, folder_.path().string()});
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
}

}  // namespace
