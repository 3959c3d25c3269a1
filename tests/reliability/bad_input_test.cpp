// vellum-host as a separate process, given bad files, a damaged record and worlds it cannot use:
// each answers as documented or with a clear message, and the next call on the same world still
// works. The tables of bad arguments and of numbers at the edges are in files of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bad_input.h"
#include "face_checks.h"

namespace vellum::testing {
namespace {

namespace fs = std::filesystem;

TEST_P(BadInputCaseTest, AnswersAsDocumentedAndTheNextCallWorks) {
  const BadInputCase& test = GetParam();
  ProcessResult result = host(test.args);
  expectAnswer(result, test);
  // Silence is demanded only of rows that succeed. A failing row with an empty errPart, such as
  // MissingNoAlpha with status 4, may write to standard error without failing here.
  if (test.exitCode == 0 && *test.errPart == '\0') {
    EXPECT_EQ(result.err, "");
  }
  // Takes the whole output but its last character as one map number, so a row with a face must
  // print a single line: MissingAmongGood prints three and leaves face unset. For SixBytes the new
  // map is rendered to out.bin and compared with the face expected from six.bin. With empty output
  // there is no number to render, and the check is skipped.
  if (test.face != nullptr && !result.out.empty()) {
    ProcessResult rendered = host({"render", result.out.substr(0, result.out.size() - 1), "@OUT"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ(faceDifference(readFile(path("out.bin")),
                             expectedFace(readFile(expand(test.face)), test.keepAlpha)),
              "");
  }
  // Runs after the row's own checks, because it renders to out.bin too and would overwrite the
  // face they read.
  expectWorldStillWorks();
}

// A file of another size than a pixel file's is stored, with a warning saying what it filled.
constexpr const char* kSixBytesWarning =
    "six.bin is 6 bytes, not 65,536: it fills the face's first 1 of 16,384 pixels and part of the "
    "next";
// The numbers follow from the fixture: long.bin is a pixel file of 65,536 bytes with 1,000 more
// appended, 66,536 in all. Changing the padding there means changing this text.
constexpr const char* kLongWarning =
    "long.bin is 66,536 bytes, not 65,536: only its first 65,536 bytes make the face";

// Rows with -1 and status 4 are inputs that make no map. A wrong size alone is no failure: those
// rows expect a number, status 0 and a warning. The --no-alpha rows with a face pass false as the
// last value, so that the expected face is computed without alpha as well.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInputCaseTest,
    ::testing::Values(
        BadInputCase{"Missing", {"add", "@MISSING"}, "-1\n", 4, "missing.bin does not exist"},
        BadInputCase{"Directory", {"add", "@DIR"}, "-1\n", 4, "folder.bin is a folder, not a file"},
        BadInputCase{"Fifo", {"add", "@FIFO"}, "-1\n", 4, "fifo.bin is a FIFO, not a regular file"},
        BadInputCase{"DanglingSymlink",
                     {"add", "@DANGLING"},
                     "-1\n",
                     4,
                     "dangling.bin is a symbolic link to a file that does not exist"},
        BadInputCase{"CharacterDevice",
                     {"add", "/dev/null"},
                     "-1\n",
                     4,
                     "addMap answered -1: /dev/null is a character device, not a regular file"},
        BadInputCase{"MissingNoAlpha", {"add", "--no-alpha", "@MISSING"}, "-1\n", 4, ""},
        BadInputCase{"FifoSet", {"set", "@FIFO", "3"}, "-1\n", 4, "setMap answered -1: "},
        BadInputCase{"SymlinkToFile", {"add", "@LINK"}, kNumber, 0, "", "@PIC"},
        BadInputCase{"Empty",
                     {"add", "@EMPTY"},
                     kNumber,
                     0,
                     "empty.bin is 0 bytes, not 65,536: the face takes nothing from it",
                     "@EMPTY"},
        BadInputCase{"SixBytes", {"add", "@SIX"}, kNumber, 0, kSixBytesWarning, "@SIX"},
        BadInputCase{"SixBytesNoAlpha",
                     {"add", "--no-alpha", "@SIX"},
                     kNumber,
                     0,
                     kSixBytesWarning,
                     "@SIX",
                     false},
        BadInputCase{"Exact", {"add", "@PIC"}, kNumber, 0, "", "@PIC"},
        BadInputCase{"OverLong", {"add", "@LONG"}, kNumber, 0, kLongWarning, "@LONG"},
        BadInputCase{"OverLongNoAlpha",
                     {"add", "--no-alpha", "@LONG"},
                     kNumber,
                     0,
                     kLongWarning,
                     "@LONG",
                     false},
        BadInputCase{"MissingAmongGood",
                     {"add", "@PIC", "@MISSING", "@SIX"},
                     "-[0-9]{10,}\n-1\n-[0-9]{10,}\n",
                     4,
                     ""}),
    caseName<BadInputCase>);

// Every bad line of the tables above in one console: each is answered, the console goes on, and
// a good line after them still makes a map.
TEST_F(BadInputTest, ConsoleAnswersEveryBadLineAndGoesOn) {
  std::string input;
  for (const char* line : {"add @MISSING",
                           "add @FIFO",
                           "add @DIR",
                           "add @DANGLING",
                           "call Vellum addMap",
                           "call Vellum setMap '[\"@PIC\",3]'",
                           "call Vellum addMap '[\"@PIC\"]'",
                           "call Vellum addMap 5",
                           "call Vellum setMap \"@PIC\" \"1\"",
                           "call Vellum nope",
                           "call Vellum delMap five",
                           "set @PIC",
                           "set @PIC 9223372036854775808",
                           "set @PIC 4294967301",
                           "del x",
                           "render 1",
                           "render 12345 @OUT",
                           "list 1",
                           "frob",
                           "add 'unterminated",
                           "console",
                           "add @PIC"}) {
    // Tokens are expanded here because host expands its arguments but passes the input text on as
    // it is.
    input += expand(line) + "\n";
  }
  ProcessResult result = host({"console"}, input);
  // The 22 lines give only seven lines of standard output: -1 for the four unusable files, false
  // twice, and the number of the map made by the last line. The match covers the whole output, so
  // a stray line from any other command fails it.
  EXPECT_TRUE(
      std::regex_match(result.out, std::regex("-1\n-1\n-1\n-1\nfalse\nfalse\n-[0-9]{10,}\n")))
      << result.out;
  // The last line succeeds, yet the status is not 0: the console's exit status reflects the worst
  // line and not the last.
  EXPECT_EQ(result.exitCode, 5) << "the worst line was bad usage, after a map was stored";
  for (const char* part :
       {"bad_variant_access", "Vellum has no function 'nope'", "not a JSON value",
        "no stored map 12345", "unknown command 'frob'", "unterminated", "already in the console",
        "from -2147483648 to 2147483647", "takes 1 argument (path: a string), not 0"}) {
    EXPECT_NE(result.err.find(part), std::string::npos) << part << " in:\n" << result.err;
  }
  expectWorldStillWorks();
}

// A stored value that is not a map record: render names it and fails; the list and the other
// maps are not affected.
TEST_F(BadInputTest, DamagedRecordFailsItsRenderOnly) {
  // Map 4 is the intact neighbour that shows whether damage to map 5 spreads.
  ProcessResult good = host({"set", "@PIC", "4"});
  ASSERT_EQ(good.out, "4\n");
  // Writes the value straight under the key map_5, past setMap, which is how a record that is no
  // map gets into the world.
  ProcessResult put = host({"db", "put", "map_5", "@JUNK"});
  ASSERT_EQ(put.exitCode, 0) << put.err;

  ProcessResult rendered = host({"render", "5", "@OUT"});
  EXPECT_EQ(rendered.exitCode, 1);
  EXPECT_NE(rendered.err.find("map_5"), std::string::npos) << rendered.err;
  // Has to come before map 4 is rendered below, since that run creates out.bin.
  EXPECT_FALSE(fs::exists(path("out.bin")));

  ProcessResult listed = host({"list"});
  // The damaged map is still listed, with status 0: only commands that need its picture fail on
  // it.
  EXPECT_EQ(listed.out, "4\n5\n");
  EXPECT_EQ(listed.exitCode, 0);
  ASSERT_EQ(host({"render", "4", "@OUT"}).exitCode, 0);
  EXPECT_EQ(faceDifference(readFile(path("out.bin")), patternedPixelFile(7)), "");

  ProcessResult gallery = host({"gallery", path("site")});
  EXPECT_EQ(gallery.exitCode, 1) << "one map could not be shown";
  EXPECT_NE(gallery.err.find("map_5"), std::string::npos) << gallery.err;

  // Overwriting the damaged record through setMap repairs it.
  EXPECT_EQ(host({"set", "@SIX", "5"}).out, "5\n");
  ASSERT_EQ(host({"render", "5", "@OUT"}).exitCode, 0);
  // The picture is six.bin and not pic.bin, because out.bin still holds map 4's face from the
  // earlier render. A render that wrote nothing would otherwise pass.
  EXPECT_EQ(
      faceDifference(readFile(path("out.bin")), expectedFace(readFile(path("six.bin")), true)), "");
  expectWorldStillWorks();
}

// A world another vellum-host holds: a clear message and status 1, and the world works once the
// other process is gone.
TEST_F(BadInputTest, WorldHeldByAnotherProcess) {
  {
    // The inner block bounds the holder's life: Child's destructor kills and reaps a process that
    // still runs, also when an ASSERT leaves the test early.
    Child holder({VELLUM_HOST, "--world", world(), "--mods", VELLUM_MODS_DIR, "console"});
    std::string line = "add " + path("pic.bin") + "\n";
    // feed writes only what the pipe takes without waiting, so a short count would leave the
    // holder with half a command.
    ASSERT_EQ(holder.feed(line), line.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the answer to add, which shows that the holder has the world open. Without this
    // wait, list could get there first and succeed. Each pass waits at most 20 ms, and the
    // deadline keeps a silent holder from hanging the test.
    while (holder.out().find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      holder.collect(std::chrono::milliseconds(20));
    }
    ASSERT_NE(holder.out().find('\n'), std::string::npos) << holder.err();

    ProcessResult blocked = host({"list"});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.err.find("in use by another process"), std::string::npos) << blocked.err;
    EXPECT_EQ(blocked.out, "");
    // Closing its input ends the console, which must exit with 0 by itself. After that the world
    // is free for the check below.
    EXPECT_EQ(holder.finish(), 0) << holder.err();
  }
  expectWorldStillWorks();
}

// World folders vellum-host cannot use, whoever runs it (also root): a clear message, status 1.
struct WorldCase {
  const char* name;
  const char* worldDir;
  const char* errPart;
  const char* listErrPart = nullptr;  // what list says, when not errPart (it creates nothing)
};

// gtest finds this by argument-dependent lookup, so it has to stay in WorldCase's namespace;
// without it a failure would show the row as raw bytes.
void PrintTo(const WorldCase& test, std::ostream* out) { *out << test.name; }

class UnusableWorldTest : public BadInputTest, public ::testing::WithParamInterface<WorldCase> {};

TEST_P(UnusableWorldTest, FailsWithAClearMessage) {
  // This marker is not one of expand's tokens. The test itself builds world2 with a regular file
  // where the db folder belongs, and passes the finished path. The other rows hold @FILE, which
  // host expands: @FILE/world becomes a path below plain-file.
  if (std::string(GetParam().worldDir) == "@WORLD-DB-FILE") {
    fs::create_directories(path("world2"));
    writeFile(path("world2/db"), "not a database folder");
  }
  std::string worldDir =
      std::string(GetParam().worldDir) == "@WORLD-DB-FILE" ? path("world2") : GetParam().worldDir;
  // Runs a command that only reads and one that would store a map. For UnderARegularFile they fail
  // differently: list says "no such world", while add says "cannot create it".
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"list"}, {"add", "@PIC"}}) {
    ProcessResult result = host(args, {}, worldDir);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, "");
    const char* errPart = args[0] == "list" && GetParam().listErrPart != nullptr
                              ? GetParam().listErrPart
                              : GetParam().errPart;
    EXPECT_NE(result.err.find(errPart), std::string::npos) << result.err;
  }
  // Uses the fixture's own world, not the unusable one, so it shows that the failed runs left that
  // world alone.
  expectWorldStillWorks();
}

INSTANTIATE_TEST_SUITE_P(Worlds, UnusableWorldTest,
                         ::testing::Values(WorldCase{"UnderARegularFile", "@FILE/world",
                                                     "cannot create it", "no such world"},
                                           WorldCase{"IsARegularFile", "@FILE", "not a folder"},
                                           WorldCase{"DatabaseIsAFile", "@WORLD-DB-FILE",
                                                     "db/ is not a folder"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A new world folder is readable by its owner only.
TEST_F(BadInputTest, NewWorldIsReadableByItsOwnerOnly) {
  expectWorldStillWorks();
  // The keyword struct is needed because the function stat hides the type of the same name.
  struct stat status {};
  ASSERT_EQ(::stat(world().c_str(), &status), 0);
  // The mask drops the file type bits and keeps the nine permission bits: 0700 gives group and
  // others nothing.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace vellum::testing
