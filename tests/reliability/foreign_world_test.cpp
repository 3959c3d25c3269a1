// vellum-host on folders it did not write: a shared folder that is no world, a world whose db/LOCK
// was deleted under a running host, and a machine without /proc. What the host refuses it leaves
// byte for byte and mode for mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "host_runs.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::Child;
using vellum::testing::HostProgram;
using vellum::testing::patternedPixelFile;
using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runProcess;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

namespace fs = std::filesystem;

ProcessResult host(const fs::path& world, const std::vector<std::string>& args,
                   const std::string& input = {}) {
  return HostProgram{VELLUM_HOST, {"--mods", VELLUM_MODS_DIR}}.run(world.string(), args, input);
}

// Every entry under folder (and folder itself) with its mode and, for a file, its bytes.
std::map<std::string, std::pair<unsigned, std::string>> snapshot(const fs::path& folder) {
  std::map<std::string, std::pair<unsigned, std::string>> entries;
  auto add = [&](const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    std::string bytes = S_ISREG(status.st_mode) ? readFile(path) : std::string();
    entries[fs::relative(path, folder.parent_path()).string()] = {status.st_mode, bytes};
  };
  add(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) add(entry.path());
  return entries;
}

// The names whose mode or bytes differ between before and after, or that only one holds.
std::string differences(const std::map<std::string, std::pair<unsigned, std::string>>& before,
                        const std::map<std::string, std::pair<unsigned, std::string>>& after) {
  std::string found;
  for (const auto& [name, entry] : before) {
    auto other = after.find(name);
    if (other == after.end()) {
      found += " removed " + name + ";";
    } else if (other->second.first != entry.first) {
      found += " mode of " + name + ";";
    } else if (other->second.second != entry.second) {
      found += " bytes of " + name + ";";
    }
  }
  for (const auto& [name, entry] : after) {
    if (before.count(name) == 0) found += " added " + name + ";";
  }
  return found;
}

TEST(NotAWorldTest, ASharedFolderOfOtherFilesIsRefusedAndNeverChanged) {
  TemporaryFolder folder;
  const fs::path shared = folder / "shared";
  fs::create_directory(shared);
  writeFile(shared / "notes.txt", "someone else's");
  fs::permissions(shared, fs::perms(01777));
  auto before = snapshot(shared);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"repair"}}) {
    ProcessResult result = host(shared, words);
    EXPECT_EQ(result.exitCode, 1) << words[0];
    EXPECT_NE(result.err.find(shared.string()), std::string::npos) << result.err;
    EXPECT_EQ(differences(before, snapshot(shared)), "") << words[0];
  }
  EXPECT_NE(host(shared, {"list"}).err.find("not a world"), std::string::npos);

  // An empty folder someone else made takes a new world and keeps its mode.
  const fs::path empty = folder / "empty";
  fs::create_directory(empty);
  fs::permissions(empty, fs::perms(0755));
  ASSERT_EQ(host(empty, {"list"}).exitCode, 0);
  EXPECT_EQ(fs::status(empty).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(fs::status(empty / "db").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(WorldLockTest, DeletingTheDatabaseLockDoesNotLetASecondHostIn) {
  TemporaryFolder folder;
  const fs::path world = folder / "world";
  writeFile(folder / "pic.bin", patternedPixelFile(2));
  ASSERT_EQ(host(world, {"add", (folder / "pic.bin").string()}).exitCode, 0);
  Child console({VELLUM_HOST, "--world", world.string(), "--mods", VELLUM_MODS_DIR, "console"});
  console.feed("list\n");
  for (int i = 0; i < 600 && console.out().empty(); ++i) {
    console.collect(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(console.out().empty()) << "the console never answered: " << console.err();
  fs::remove(world / "db" / "LOCK");

  for (const char* command : {"list", "repair"}) {
    ProcessResult second = host(world, {command});
    EXPECT_EQ(second.exitCode, 1) << command << ": " << second.out;
    EXPECT_NE(second.err.find("in use"), std::string::npos) << second.err;
  }
  console.feed("add " + (folder / "pic.bin").string() + "\n");
  EXPECT_EQ(console.finish(), 0) << console.err();
  ProcessResult listed = host(world, {"list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed.out;
}

// A world another LevelDB program has open (Debian's python3-plyvel here, as the game would):
// the host finds its lock taken before LevelDB rotates the world's LOG file.
TEST(WorldLockTest, AWorldAnotherLevelDbHasOpenIsLeftAlone) {
  TemporaryFolder folder;
  const fs::path world = folder / "world";
  writeFile(folder / "pic.bin", patternedPixelFile(5));
  ASSERT_EQ(host(world, {"add", (folder / "pic.bin").string()}).exitCode, 0);
  Child other({"/usr/bin/python3", "-c",
               "import plyvel, sys\n"
               "db = plyvel.DB(sys.argv[1])\n"
               "print('open', flush=True)\n"
               "sys.stdin.read()\n",
               (world / "db").string()});
  for (int i = 0; i < 600 && other.out().find('\n') == std::string::npos; ++i) {
    other.collect(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(other.out(), "open\n") << other.err();
  auto before = snapshot(world);
  for (const char* command : {"list", "repair"}) {
    ProcessResult refused = host(world, {command});
    EXPECT_EQ(refused.exitCode, 1) << command << ": " << refused.out;
    EXPECT_NE(refused.err.find("in use"), std::string::npos) << refused.err;
    EXPECT_EQ(differences(before, snapshot(world)), "") << command;
  }
  EXPECT_EQ(other.finish(), 0) << other.err();
}

// A world on a read-only file system (a read-only bind mount in a mount namespace of its own) is
// refused saying so, not as a world in use.
TEST(ReadOnlyWorldTest, IsRefusedAsReadOnly) {
  TemporaryFolder folder;
  const fs::path world = folder / "world";
  writeFile(folder / "pic.bin", patternedPixelFile(4));
  ASSERT_EQ(host(world, {"add", (folder / "pic.bin").string()}).exitCode, 0);
  const std::string readOnlyThenRun =
      R"(mount --bind -o ro "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@")";
  ProcessResult listed =
      runProcess({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  readOnlyThenRun, "sh", world.string(), VELLUM_HOST, "--world", world.string(),
                  "--mods", VELLUM_MODS_DIR, "list"});
  if (listed.err.find("mount") == 0 || listed.err.find("unshare") == 0) {
    GTEST_SKIP() << "no private mount namespace here: " << listed.err;
  }
  EXPECT_EQ(listed.exitCode, 1) << listed.out;
  EXPECT_NE(listed.err.find("read-only file system"), std::string::npos) << listed.err;
  EXPECT_EQ(listed.err.find("in use"), std::string::npos) << listed.err;
}

// addMap with /proc unmounted (as in a chroot or a small container): the host runs in a mount
// namespace of its own with an empty folder over /proc.
TEST(NoProcTest, AddMapWorksWithoutProc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers read their options and the process's memory map through /proc";
#endif
  if (runProcess({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  "mount -t tmpfs none /proc"})
          .exitCode != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare needs to be root)";
  }
  TemporaryFolder folder;
  const fs::path world = folder / "world";
  writeFile(folder / "pic.bin", patternedPixelFile(3));
  ProcessResult added =
      runProcess({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  "mount -t tmpfs none /proc && test ! -e /proc/self && exec \"$@\"", "sh",
                  VELLUM_HOST, "--world", world.string(), "--mods", VELLUM_MODS_DIR, "add",
                  (folder / "pic.bin").string(), (folder / "pic.bin").string()});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.out, "-4294967295\n-4294967294\n");
  fs::path out = folder / "out.bin";
  ASSERT_EQ(host(world, {"render", "-4294967294", out.string()}).exitCode, 0);
  EXPECT_EQ(readFile(out), readFile(folder / "pic.bin").substr(0, 65536)) << "as stored";
}

}  // namespace
