// vellum-host on folders it did not write: a shared folder that is no world, a world whose db/LOCK
// was deleted under a running host, and a machine without /proc. What the host refuses it leaves
// byte for byte and mode for mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "folder_snapshot.h"
#include "host_runs.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::Child;
using vellum::testing::differences;
using vellum::testing::HostProgram;
using vellum::testing::patternedPixelFile;
using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runProcess;
using vellum::testing::snapshot;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

namespace fs = std::filesystem;

// Runs the vellum-host program against worlds and folders in awkward states and judges it by exit
// code, messages and what is left on disk. Each host() call is a process of its own, so state
// passes from one call to the next only through the folder. Where a refusal must change nothing, a
// test takes a snapshot() first, runs the command, and expects differences() against a second
// snapshot to be empty. Tests that need a world held open keep a Child running and wait for its
// first output before going on. Tests that need special mounts start the host through unshare and
// skip themselves where that is not permitted.
ProcessResult host(const fs::path& world, const std::vector<std::string>& args,
                   const std::string& input = {}) {
  return HostProgram{VELLUM_HOST, {"--mods", VELLUM_MODS_DIR}}.run(world.string(), args, input);
}

// A shared folder (mode 1777) of another program's files: whatever it holds beside them, unless
// db/ is a LevelDB database or level.dat reads as one, no command takes it for a world.
struct ForeignFolderCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // path in the folder, contents
};

class NotAWorldTest : public ::testing::TestWithParam<ForeignFolderCase> {};

TEST_P(NotAWorldTest, IsRefusedAndNeverChanged) {
  TemporaryFolder folder;
  const fs::path shared = folder / "shared";
  fs::create_directory(shared);
  for (const auto& [name, contents] : GetParam().files) {
    fs::create_directories((shared / name).parent_path());
    writeFile(shared / name, contents);
  }
  fs::permissions(shared, fs::perms(01777));
  writeFile(folder / "pic.bin", patternedPixelFile(2));
  auto before = snapshot(shared);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"repair"},
        std::vector<std::string>{"add", (folder / "pic.bin").string()},
        std::vector<std::string>{"console"}}) {
    ProcessResult result = host(shared, words, "list\n");
    EXPECT_EQ(result.exitCode, 1) << words[0];
    EXPECT_NE(result.err.find(shared.string()), std::string::npos) << result.err;
    EXPECT_EQ(differences(before, snapshot(shared)), "") << words[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, NotAWorldTest,
    ::testing::Values(
        ForeignFolderCase{"OtherFiles", {{"notes.txt", "someone else's"}}},
        ForeignFolderCase{"AnotherProgramsDb", {{"db/data.sqlite", "SQLite format 3"}}},
        ForeignFolderCase{"ALevelDatThatIsNone", {{"level.dat", "[general]\nname=x\n"}}},
        ForeignFolderCase{"BothOfOtherPrograms",
                          {{"db/cache.bin", "x"}, {"level.dat", "not NBT at all"}}}),
    vellum::testing::caseName<ForeignFolderCase>);

// Only a command that stores something makes a new world: the others, on a missing or empty
// folder, say so and create nothing.
TEST(NewWorldTest, OnlyCommandsThatStoreMakeOne) {
  TemporaryFolder folder;
  const fs::path missing = folder / "typo" / "world";
  const fs::path empty = folder / "empty";
  fs::create_directory(empty);
  fs::permissions(empty, fs::perms(0755));
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"list"},
                                             {"info"},
                                             {"render", "1", (folder / "out.bin").string()},
                                             {"gallery", (folder / "gallery").string()},
                                             {"db", "keys"},
                                             {"db", "get", "map_1"},
                                             {"del", "1"}}) {
    for (const fs::path& world : {missing, empty}) {
      ProcessResult result = host(world, words);
      EXPECT_EQ(result.exitCode, 1) << words[0] << " " << world << ": " << result.out;
      EXPECT_NE(result.err.find(world == missing ? "no such world" : "holds no world"),
                std::string::npos)
          << result.err;
    }
    EXPECT_FALSE(fs::exists(folder / "typo")) << words[0];
    EXPECT_TRUE(fs::is_empty(empty)) << words[0];
  }
  EXPECT_FALSE(fs::exists(folder / "gallery"));

  // An empty folder someone else made takes a new world and keeps its mode.
  ASSERT_EQ(host(empty, {"console"}).exitCode, 0);
  EXPECT_EQ(fs::status(empty).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(fs::status(empty / "db").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(host(empty, {"list"}).exitCode, 0);
}

// Deleting db/LOCK under a running console lets another LevelDB program (python3-plyvel here, as
// the game would) open the world and take over the log the console writes to: the console stops
// writing at its next write, and every number it answered is stored afterwards.
TEST(WorldLockTest, DeletingTheDatabaseLockStopsWritesAndLosesNoAnsweredMap) {
  TemporaryFolder folder;
  const fs::path world = folder / "world";
  writeFile(folder / "pic.bin", patternedPixelFile(2));
  ProcessResult first = host(world, {"add", (folder / "pic.bin").string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  Child console({VELLUM_HOST, "--world", world.string(), "--mods", VELLUM_MODS_DIR, "console"});
  console.feed("add " + (folder / "pic.bin").string() + "\n");
  for (int i = 0; i < 600 && console.out().find('\n') == std::string::npos; ++i) {
    console.collect(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(console.out().empty()) << "the console never answered: " << console.err();
  fs::remove(world / "db" / "LOCK");

  for (const char* command : {"list", "repair"}) {
    ProcessResult second = host(world, {command});
    EXPECT_EQ(second.exitCode, 1) << command << ": " << second.out;
    EXPECT_NE(second.err.find("in use"), std::string::npos) << second.err;
  }
  ProcessResult other = runProcess({"/usr/bin/python3", "-c",
                                    "import plyvel, sys\n"
                                    "db = plyvel.DB(sys.argv[1])\n"
                                    "db.put(b'other', b'program')\n"
                                    "db.close()\n",
                                    (world / "db").string()});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  console.feed("add " + (folder / "pic.bin").string() + "\nlist\nlist\n");
  EXPECT_NE(console.finish(), 0) << console.err();
  EXPECT_NE(console.err().find("another program"), std::string::npos) << console.err();
  EXPECT_NE(console.err().find("2 lines were not run"), std::string::npos) << console.err();
  ProcessResult listed = host(world, {"list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  // Every number the console answered (a write after the other program's would be lost), and
  // nothing else.
  std::vector<std::string> expected = vellum::testing::lines(first.out + console.out());
  std::vector<std::string> stored = vellum::testing::lines(listed.out);
  std::sort(expected.begin(), expected.end());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(console.out().find("-4294967295"), std::string::npos) << "list was not run";
  EXPECT_NE(host(world, {"db", "get", "other"}).out.find("program"), std::string::npos);
}

// Run as root on a world that belongs to another user: refused, naming the owner and how to run
// as them, and nothing is changed (no file left that the owner could not read or replace).
TEST(OtherUsersWorldTest, RootIsRefusedNamingTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TemporaryFolder folder;
  const fs::path world = folder / "world";
  writeFile(folder / "pic.bin", patternedPixelFile(6));
  ASSERT_EQ(host(world, {"add", (folder / "pic.bin").string()}).exitCode, 0);
  ASSERT_EQ(runProcess({"/bin/chown", "-R", "nobody:nogroup", world.string()}).exitCode, 0);
  auto before = snapshot(world);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"repair"},
        std::vector<std::string>{"add", (folder / "pic.bin").string()}}) {
    ProcessResult result = host(world, words);
    EXPECT_EQ(result.exitCode, 1) << words[0] << ": " << result.out;
    EXPECT_NE(result.err.find("belongs to the user nobody"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("sudo -u nobody"), std::string::npos) << result.err;
    EXPECT_EQ(differences(before, snapshot(world)), "") << words[0];
  }
}

// A FIFO, or a socket, in place of a database file is refused before anything opens it (a reader
// of a FIFO waits for a writer that never comes).
TEST(IrregularDatabaseFileTest, IsRefusedWithoutOpeningIt) {
  for (std::string name : {"the log", "CURRENT", "LOCK"}) {
    TemporaryFolder folder;
    const fs::path world = folder / "world";
    writeFile(folder / "pic.bin", patternedPixelFile(6));
    ASSERT_EQ(host(world, {"add", (folder / "pic.bin").string()}).exitCode, 0);
    for (const auto& entry : fs::directory_iterator(world / "db")) {
      if (name == "the log" && entry.path().extension() == ".log") {
        name = entry.path().filename().string();
      }
    }
    fs::remove(world / "db" / name);
    ASSERT_EQ(::mkfifo((world / "db" / name).c_str(), 0600), 0);
    for (const char* command : {"list", "repair"}) {
      ProcessResult result = host(world, {command});
      EXPECT_EQ(result.exitCode, 1) << name << " " << command;
      EXPECT_NE(result.err.find(name + " is a FIFO"), std::string::npos) << result.err;
    }
  }
}

// A world another LevelDB program has open (Debian's python3-plyvel here, as the game would):
// the host finds its lock taken before LevelDB rotates the world's LOG file.
TEST(WorldLockTest, AWorldAnotherLevelDbHasOpenIsLeftAlone) {
  TemporaryFolder folder;
  const fs::path world = folder / "world";
  writeFile(folder / "pic.bin", patternedPixelFile(5));
  ASSERT_EQ(host(world, {"add", (folder / "pic.bin").string()}).exitCode, 0);
  // The script prints only once the database is open, and flushes because output to a pipe is
  // buffered. It then blocks reading standard input, which keeps the database open until its input
  // ends.
  Child other({"/usr/bin/python3", "-c",
               "import plyvel, sys\n"
               "db = plyvel.DB(sys.argv[1])\n"
               "print('open', flush=True)\n"
               "sys.stdin.read()\n",
               (world / "db").string()});
  // Waits for the newline, not just for some output, so that the exact comparison below never sees
  // half a line.
  for (int i = 0; i < 600 && other.out().find('\n') == std::string::npos; ++i) {
    other.collect(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(other.out(), "open\n") << other.err();
  // Taken only after the other program has opened the database, since opening one writes files of
  // its own that would otherwise show up as differences.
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
  // The remount applies read-only where the first mount ignores the option. "$1" is the world;
  // shift drops it, and exec replaces the shell with the host, so the exit code seen is the
  // host's.
  const std::string readOnlyThenRun =
      R"(mount --bind -o ro "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@")";
  ProcessResult listed =
      runProcess({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  readOnlyThenRun, "sh", world.string(), VELLUM_HOST, "--world", world.string(),
                  "--mods", VELLUM_MODS_DIR, "list"});
  // Only a message that begins with the name of one of these tools means the setup failed; a host
  // error that mentions mounting further on is still tested.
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
  // Tries the same mount in a throwaway namespace first, so a failure in the real run below counts
  // as a failure and not as a reason to skip. Private propagation keeps the empty /proc from
  // reaching the rest of the system.
  if (runProcess({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  "mount -t tmpfs none /proc"})
          .exitCode != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare needs to be root)";
  }
  TemporaryFolder folder;
  const fs::path world = folder / "world";
  writeFile(folder / "pic.bin", patternedPixelFile(3));
  // The test for /proc/self stops the chain with a non-zero exit if /proc is still populated, so
  // the host cannot pass by running with it present.
  ProcessResult added =
      runProcess({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  "mount -t tmpfs none /proc && test ! -e /proc/self && exec \"$@\"", "sh",
                  VELLUM_HOST, "--world", world.string(), "--mods", VELLUM_MODS_DIR, "add",
                  (folder / "pic.bin").string(), (folder / "pic.bin").string()});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  // The same picture added twice gives two maps, numbered upwards from -4294967296 + 1.
  EXPECT_EQ(added.out, "-4294967295\n-4294967294\n");
  fs::path out = folder / "out.bin";
  // Rendering runs in the ordinary environment, so it checks what was really stored. It asks for
  // the second map, which shows that the later add was written too.
  ASSERT_EQ(host(world, {"render", "-4294967294", out.string()}).exitCode, 0);
  // Only the first 65536 bytes of the picture file are expected back.
  EXPECT_EQ(readFile(out), readFile(folder / "pic.bin").substr(0, 65536)) << "as stored";
}

}  // namespace

namespace {

// Without /proc and without --mods, the host finds its mods beside the program it was started
// as, never in ../lib/vellum/mods of the working folder: a mod placed there is not loaded.
TEST(NoProcTest, ModsOfTheWorkingFolderAreNeverLoaded) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers read their options and the process's memory map through /proc";
#endif
  if (runProcess({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  "mount -t tmpfs none /proc"})
          .exitCode != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare needs to be root)";
  }
  TemporaryFolder folder;
  fs::create_directories(folder / "work");
  fs::create_directories(folder / "lib" / "vellum" / "mods" / "Planted");
  writeFile(folder / "lib" / "vellum" / "mods" / "Planted" / "manifest.json",
            R"({"name": "Planted", "entry": "planted.so", "type": "native"})");
  writeFile(folder / "pic.bin", patternedPixelFile(3));
  ProcessResult added =
      runProcess({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  "mount -t tmpfs none /proc && cd \"$1\" && shift && exec \"$@\"", "sh",
                  (folder / "work").string(), VELLUM_HOST, "--world", (folder / "world").string(),
                  "add", (folder / "pic.bin").string()});
  EXPECT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.err.find("Planted"), std::string::npos) << added.err;
  EXPECT_EQ(added.out, "-4294967295\n") << "Vellum itself loaded: " << added.err;
}

}  // namespace

namespace {

// A world on a disk with no room left (a small tmpfs filled up, in a private mount namespace):
// opening writes the log's records into a table, which fails there, yet the commands that only
// read still answer, and every write is refused saying why.
TEST(FullDiskTest, ReadsStillAnswerAndWritesAreRefused) {
  if (runProcess({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  "mount -t tmpfs -o size=64k none /mnt"})
          .exitCode != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare needs to be root)";
  }
  TemporaryFolder folder;
  const std::string pic = (folder / "pic.bin").string();
  writeFile(pic, patternedPixelFile(4));
  ASSERT_EQ(host(folder / "world", {"add", pic, pic}).exitCode, 0);  // both in the log
  const fs::path disk = folder / "disk";
  fs::create_directories(disk);
  const fs::path out = folder / "out.bin";
  // The world, its log still unflushed, on a disk just large enough for it, then filled; a
  // /dev/shm of its own, holding what a look killed before left there (of process $3, gone),
  // which must be empty once the host is done.
  const std::string script =
      std::string("mount -t tmpfs -o size=256k none \"$1\" && cp -a \"$2\" \"$1/world\" && ") +
      "(cat /dev/zero > \"$1/fill\" 2>/dev/null; true) && mount -t tmpfs none /dev/shm && " +
      "mkdir \"/dev/shm/vellum-look-$3-a1b2c3\" && shift 3 && \"$@\"; status=$?; " +
      "left=$(ls -A /dev/shm); [ -z \"$left\" ] || echo \"left in /dev/shm: $left\" >&2; " +
      "exit $status";
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  auto onFullDisk = [&](const std::vector<std::string>& words) {
    std::vector<std::string> argv = {"/usr/bin/unshare",
                                     "--mount",
                                     "--propagation",
                                     "private",
                                     "/bin/sh",
                                     "-c",
                                     script,
                                     "sh",
                                     disk.string(),
                                     (folder / "world").string(),
                                     std::to_string(gone),
                                     VELLUM_HOST,
                                     "--world",
                                     (disk / "world").string(),
                                     "--mods",
                                     VELLUM_MODS_DIR};
    argv.insert(argv.end(), words.begin(), words.end());
    return runProcess(argv);
  };
  ProcessResult listed = onFullDisk({"list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.err.find("left in /dev/shm"), std::string::npos) << listed.err;
  EXPECT_EQ(vellum::testing::lines(listed.out).size(), 2u) << listed.out;
  ProcessResult rendered = onFullDisk({"render", "-4294967294", out.string()});
  EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
  EXPECT_EQ(rendered.err.find("left in /dev/shm"), std::string::npos) << rendered.err;
  EXPECT_EQ(readFile(out), patternedPixelFile(4));
  ProcessResult deleted = onFullDisk({"del", "-4294967294"});
  EXPECT_EQ(deleted.exitCode, 1) << deleted.out;
  EXPECT_NE(deleted.err.find("No space left"), std::string::npos) << deleted.err;
}

}  // namespace
