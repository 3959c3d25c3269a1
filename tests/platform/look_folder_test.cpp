// Look folders left behind by killed processes are removed by the next look, and nothing else is.
#include "look_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

// The number of a process that ran and is gone.
long goneProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

class LookFolderTest : public ::testing::Test {
 protected:
  // A folder named name under the parent, with a file in it.
  fs::path folder(const std::string& name) {
    fs::path path = parent_ / name;
    fs::create_directory(path);
    writeFile(path / "000003.log", "bytes");
    return path;
  }
  void age(const fs::path& path, std::chrono::hours by) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - by);
  }

  TemporaryFolder parent_;
};

TEST_F(LookFolderTest, RemovesOnlyTheFoldersOfGoneProcessesAndOldUnnamedOnes) {
  const std::string gone = std::to_string(goneProcess());
  const std::string alive = std::to_string(::getpid());
  const std::string parentOfOurs = std::to_string(::getppid());
  const fs::path elsewhere = folder("elsewhere");

  const std::vector<std::string> removed = {"vellum-look-" + gone + "-a1B2c3",
                                            "vellum-look-old123"};
  std::vector<std::string> kept = {
      "elsewhere",
      "vellum-look-" + alive + "-a1B2c3",         // its process runs
      "vellum-look-" + parentOfOurs + "-xyzXYZ",  // so does this one
      "vellum-look-new123",                       // no pid, and recent
      "vellum-look-" + gone + "-a1B2",            // not the pattern
      "vellum-look-" + gone + "a1B2c3",
      "vellum-look-x" + gone + "-a1B2c3",
      "vellum-lookout-" + gone + "-a1B2c3",
      "vellum-host-" + gone + "-a1B2c3",
  };
  for (const std::string& name : removed) folder(name);
  for (const std::string& name : kept) {
    if (!fs::exists(parent_ / name)) folder(name);
  }
  age(parent_ / "vellum-look-old123", look_folder::kUnnamedOwnerAge + std::chrono::hours(1));
  age(parent_ / "vellum-look-new123", look_folder::kUnnamedOwnerAge - std::chrono::hours(1));
  // A link of the pattern to a folder, and a plain file of the pattern: neither is touched.
  const std::string link = "vellum-look-" + gone + "-link00";
  fs::create_directory_symlink(elsewhere, parent_ / link);
  const std::string file = "vellum-look-" + gone + "-file00";
  writeFile(parent_ / file, "not a folder");
  kept.push_back(link);
  kept.push_back(file);

  look_folder::removeLeftBehind(parent_.path());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(parent_.entries(), expected);
  EXPECT_TRUE(fs::exists(elsewhere / "000003.log")) << "a link was followed";
}

TEST_F(LookFolderTest, NewFolderNamesItsProcessAndClearsTheWayFirst) {
  folder("vellum-look-" + std::to_string(goneProcess()) + "-q1w2e3");
  std::string made;
  ASSERT_EQ(look_folder::make(parent_.path(), &made), 0);
  EXPECT_EQ(fs::path(made).parent_path(), parent_.path());
  const std::string name = fs::path(made).filename().string();
  EXPECT_TRUE(name.starts_with("vellum-look-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_EQ(parent_.entries(), std::vector<std::string>{name});

  look_folder::removeLeftBehind(parent_.path());
  EXPECT_TRUE(fs::is_directory(made)) << "the folder of a running process was removed";
}

}  // namespace
