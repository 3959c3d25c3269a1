// vellum-host as a separate process, given bad files, bad arguments, numbers at the edges, a
// damaged record and worlds it cannot use: each answers as documented or with a clear message,
// and the next call on the same world still works.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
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

namespace fs = std::filesystem;

// A folder of inputs good and bad, and a world to run vellum-host on.
class BadInputTest : public ::testing::Test {
 protected:
  BadInputTest() {
    writeFile(path("pic.bin"), patternedPixelFile(7));
    writeFile(path("empty.bin"), "");
    writeFile(path("six.bin"), "\x11\x22\x33\x44\x55\x66");
    writeFile(path("long.bin"), patternedPixelFile(8) + std::string(1000, '\x5A'));
    writeFile(path("junk.bin"), "this is not a map record");
    fs::create_directory(path("folder.bin"));
    EXPECT_EQ(::mkfifo(path("fifo.bin").c_str(), 0600), 0);
    fs::create_symlink(path("nowhere.bin"), path("dangling.bin"));
    fs::create_symlink(path("pic.bin"), path("link.bin"));
    writeFile(path("plain-file"), "a file where a folder should be");
  }

  std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

  // Replaces each @name in text by the path of that input: @PIC is pic.bin, @FIFO fifo.bin, ...
  std::string expand(const std::string& text) const {
    static const std::map<std::string, std::string> kNames = {
        {"@PIC", "pic.bin"},         {"@EMPTY", "empty.bin"},       {"@SIX", "six.bin"},
        {"@LONG", "long.bin"},       {"@JUNK", "junk.bin"},         {"@DIR", "folder.bin"},
        {"@FIFO", "fifo.bin"},       {"@DANGLING", "dangling.bin"}, {"@LINK", "link.bin"},
        {"@MISSING", "missing.bin"}, {"@OUT", "out.bin"},           {"@FILE", "plain-file"}};
    std::string result = text;
    for (const auto& [token, name] : kNames) {
      for (std::size_t at; (at = result.find(token)) != std::string::npos;) {
        result.replace(at, token.size(), path(name));
      }
    }
    return result;
  }

  // vellum-host on worldDir (default: this test's world) with args, each expanded.
  ProcessResult host(const std::vector<std::string>& args, const std::string& input = {},
                     const std::string& worldDir = {}) {
    std::vector<std::string> argv{VELLUM_HOST, "--world",
                                  worldDir.empty() ? world() : expand(worldDir), "--mods",
                                  VELLUM_MODS_DIR};
    for (const auto& arg : args) argv.push_back(expand(arg));
    return runProcess(argv, input);
  }

  std::string world() const { return path("world"); }

  // Makes a map from pic.bin on the test's world and checks that it renders: the world works.
  void expectWorldStillWorks() {
    ProcessResult added = host({"add", "@PIC"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    ASSERT_TRUE(std::regex_match(added.out, std::regex("-[0-9]+\n"))) << added.out;
    ProcessResult rendered = host({"render", added.out.substr(0, added.out.size() - 1), "@OUT"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ(faceDifference(readFile(path("out.bin")), patternedPixelFile(7)), "");
  }

  TemporaryFolder folder_;
};

// One run of vellum-host and what it must answer.
struct BadInputCase {
  const char* name;
  std::vector<std::string> args;
  const char* out;  // standard output, a regular expression
  int exitCode;
  const char* errPart;  // found in standard error; with exit status 0 it must be empty
  // When set, the answer is a map number whose map renders as this input would (@SIX, ...).
  const char* face = nullptr;
  bool keepAlpha = true;
};

void PrintTo(const BadInputCase& test, std::ostream* out) { *out << test.name; }

class BadInputCaseTest : public BadInputTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInputCaseTest, AnswersAsDocumentedAndTheNextCallWorks) {
  const BadInputCase& test = GetParam();
  ProcessResult result = host(test.args);
  EXPECT_TRUE(std::regex_match(result.out, std::regex(test.out))) << result.out;
  EXPECT_EQ(result.exitCode, test.exitCode) << result.err;
  EXPECT_NE(result.err.find(test.errPart), std::string::npos) << result.err;
  if (test.exitCode == 0) {
    EXPECT_EQ(result.err, "");
  }
  if (test.face != nullptr && !result.out.empty()) {
    ProcessResult rendered = host({"render", result.out.substr(0, result.out.size() - 1), "@OUT"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ(faceDifference(readFile(path("out.bin")),
                             expectedFace(readFile(expand(test.face)), test.keepAlpha)),
              "");
  }
  expectWorldStillWorks();
}

constexpr const char* kNumber = "-[0-9]{10,}\n";
constexpr const char* kWrongKind = "raised std::bad_variant_access";

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputCaseTest,
    ::testing::Values(
        BadInputCase{"Missing", {"add", "@MISSING"}, "-1\n", 4, ""},
        BadInputCase{"Directory", {"add", "@DIR"}, "-1\n", 4, ""},
        BadInputCase{"Fifo", {"add", "@FIFO"}, "-1\n", 4, ""},
        BadInputCase{"DanglingSymlink", {"add", "@DANGLING"}, "-1\n", 4, ""},
        BadInputCase{"CharacterDevice", {"add", "/dev/null"}, "-1\n", 4, ""},
        BadInputCase{"MissingNoAlpha", {"add", "--no-alpha", "@MISSING"}, "-1\n", 4, ""},
        BadInputCase{"FifoSet", {"set", "@FIFO", "3"}, "-1\n", 4, ""},
        BadInputCase{"SymlinkToFile", {"add", "@LINK"}, kNumber, 0, "", "@PIC"},
        BadInputCase{"Empty", {"add", "@EMPTY"}, kNumber, 0, "", "@EMPTY"},
        BadInputCase{"SixBytes", {"add", "@SIX"}, kNumber, 0, "", "@SIX"},
        BadInputCase{
            "SixBytesNoAlpha", {"add", "--no-alpha", "@SIX"}, kNumber, 0, "", "@SIX", false},
        BadInputCase{"Exact", {"add", "@PIC"}, kNumber, 0, "", "@PIC"},
        BadInputCase{"OverLong", {"add", "@LONG"}, kNumber, 0, "", "@LONG"},
        BadInputCase{
            "OverLongNoAlpha", {"add", "--no-alpha", "@LONG"}, kNumber, 0, "", "@LONG", false},
        BadInputCase{"MissingAmongGood",
                     {"add", "@PIC", "@MISSING", "@SIX"},
                     "-[0-9]{10,}\n-1\n-[0-9]{10,}\n",
                     4,
                     ""}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Arguments, BadInputCaseTest,
    ::testing::Values(
        // Another number of arguments: the adapter answers its default value, false.
        BadInputCase{"AddMapNone", {"call", "Vellum", "addMap"}, "false\n", 0, ""},
        BadInputCase{
            "AddMapTwo", {"call", "Vellum", "addMap", "\"@PIC\"", "\"@PIC\""}, "false\n", 0, ""},
        BadInputCase{"AddMapNoAlphaNone", {"call", "Vellum", "addMapNoAlpha"}, "false\n", 0, ""},
        BadInputCase{"AddMapNoAlphaTwo",
                     {"call", "Vellum", "addMapNoAlpha", "\"@PIC\"", "1"},
                     "false\n",
                     0,
                     ""},
        BadInputCase{"SetMapNone", {"call", "Vellum", "setMap"}, "false\n", 0, ""},
        BadInputCase{"SetMapOne", {"call", "Vellum", "setMap", "\"@PIC\""}, "false\n", 0, ""},
        BadInputCase{
            "SetMapThree", {"call", "Vellum", "setMap", "\"@PIC\"", "1", "2"}, "false\n", 0, ""},
        BadInputCase{"GetMapListOne", {"call", "Vellum", "getMapList", "1"}, "false\n", 0, ""},
        BadInputCase{"DelMapNone", {"call", "Vellum", "delMap"}, "false\n", 0, ""},
        BadInputCase{"DelMapTwo", {"call", "Vellum", "delMap", "1", "2"}, "false\n", 0, ""},
        // An argument of the wrong kind raises before the function runs.
        BadInputCase{"AddMapNumber", {"call", "Vellum", "addMap", "5"}, "", 3, kWrongKind},
        BadInputCase{"AddMapNull", {"call", "Vellum", "addMap", "null"}, "", 3, kWrongKind},
        BadInputCase{"AddMapArray", {"call", "Vellum", "addMap", "[\"@PIC\"]"}, "", 3, kWrongKind},
        BadInputCase{
            "AddMapNoAlphaBool", {"call", "Vellum", "addMapNoAlpha", "true"}, "", 3, kWrongKind},
        BadInputCase{
            "SetMapNumberFirst", {"call", "Vellum", "setMap", "1", "1"}, "", 3, kWrongKind},
        BadInputCase{"SetMapTextNumber",
                     {"call", "Vellum", "setMap", "\"@PIC\"", "\"1\""},
                     "",
                     3,
                     kWrongKind},
        BadInputCase{
            "SetMapObject", {"call", "Vellum", "setMap", "\"@PIC\"", "{}"}, "", 3, kWrongKind},
        BadInputCase{"DelMapText", {"call", "Vellum", "delMap", "\"5\""}, "", 3, kWrongKind},
        BadInputCase{"DelMapBool", {"call", "Vellum", "delMap", "true"}, "", 3, kWrongKind},
        BadInputCase{"DelMapNull", {"call", "Vellum", "delMap", "null"}, "", 3, kWrongKind},
        // Not a function, not JSON, not a command.
        BadInputCase{
            "UnknownFunction", {"call", "Vellum", "addMaps", "\"@PIC\""}, "", 3, "not exported"},
        BadInputCase{
            "UnknownNamespace", {"call", "Velum", "addMap", "\"@PIC\""}, "", 3, "not exported"},
        BadInputCase{"CallNoFunction", {"call", "Vellum"}, "", 2, "NAMESPACE FUNCTION"},
        BadInputCase{"CallArrayIsOneArgument",
                     {"call", "Vellum", "setMap", "[\"@PIC\",3]"},
                     "false\n",
                     0,
                     ""},
        BadInputCase{"NotJson", {"call", "Vellum", "delMap", "five"}, "", 2, "not a JSON value"},
        BadInputCase{"AddNoFile", {"add"}, "", 2, "FILE is required"},
        BadInputCase{"SetOneWord", {"set", "@PIC"}, "", 2, "FILE NUMBER"},
        BadInputCase{"SetThreeWords", {"set", "@PIC", "1", "2"}, "", 2, ""},
        BadInputCase{"SetNotANumber", {"set", "@PIC", "x"}, "", 2, "set: needs FILE NUMBER"},
        BadInputCase{"DelNoNumber", {"del"}, "", 2, "NUMBER is required"},
        BadInputCase{"DelNotANumber", {"del", "1", "x"}, "", 2, "del: not a number: x"},
        BadInputCase{"ListArgument", {"list", "1"}, "", 2, "not expected"},
        BadInputCase{"RenderOneWord", {"render", "1"}, "", 2, "NUMBER OUT"},
        BadInputCase{"UnknownCommand", {"frob"}, "", 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    NumberEdges, BadInputCaseTest,
    ::testing::Values(
        BadInputCase{"SetInt32Max", {"set", "@PIC", "2147483647"}, "2147483647\n", 0, "", "@PIC"},
        BadInputCase{"SetInt32Min", {"set", "@PIC", "-2147483648"}, "-2147483648\n", 0, "", "@PIC"},
        // setMap takes the low 32 bits of a wider number, as two's complement.
        BadInputCase{
            "SetInt32MaxPlusOne", {"set", "@PIC", "2147483648"}, "-2147483648\n", 0, "", "@PIC"},
        BadInputCase{"SetUint32MaxIsMinusOne", {"set", "@PIC", "4294967295"}, "-1\n", 4, ""},
        BadInputCase{"SetTwoToThe32PlusFive", {"set", "@PIC", "4294967301"}, "5\n", 0, "", "@PIC"},
        BadInputCase{
            "SetInt64MaxIsMinusOne", {"set", "@PIC", "9223372036854775807"}, "-1\n", 4, ""},
        BadInputCase{"SetInt64Min", {"set", "@PIC", "-9223372036854775808"}, "0\n", 0, "", "@PIC"},
        BadInputCase{"SetPastInt64",
                     {"set", "@PIC", "9223372036854775808"},
                     "",
                     2,
                     "set: needs FILE NUMBER"},
        BadInputCase{"CallSetMapFraction",
                     {"call", "Vellum", "setMap", "\"@PIC\"", "6.75"},
                     "6\n",
                     0,
                     "",
                     "@PIC"},
        BadInputCase{"CallSetMapUint64Max",
                     {"call", "Vellum", "setMap", "\"@PIC\"", "18446744073709551615"},
                     "-1\n",
                     0,
                     ""},
        BadInputCase{"DelInt64Max", {"del", "9223372036854775807"}, "false\n", 4, ""},
        BadInputCase{"DelInt64Min", {"del", "-9223372036854775808"}, "false\n", 4, ""},
        BadInputCase{"DelPastInt64", {"del", "-9223372036854775809"}, "", 2, "not a number"},
        BadInputCase{"CallDelMapUint64Max",
                     {"call", "Vellum", "delMap", "18446744073709551615"},
                     "false\n",
                     0,
                     ""},
        BadInputCase{"RenderInt64Max",
                     {"render", "9223372036854775807", "@OUT"},
                     "",
                     1,
                     "no stored map 9223372036854775807"},
        BadInputCase{"RenderInt64Min",
                     {"render", "-9223372036854775808", "@OUT"},
                     "",
                     1,
                     "no stored map -9223372036854775808"}),
    [](const auto& info) { return std::string(info.param.name); });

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
                           "del x",
                           "render 1",
                           "render 12345 @OUT",
                           "list 1",
                           "frob",
                           "add 'unterminated",
                           "console",
                           "add @PIC"}) {
    input += expand(line) + "\n";
  }
  ProcessResult result = host({"console"}, input);
  EXPECT_TRUE(
      std::regex_match(result.out, std::regex("-1\n-1\n-1\n-1\nfalse\nfalse\n-[0-9]{10,}\n")))
      << result.out;
  EXPECT_EQ(result.exitCode, 2) << "the worst line was bad usage";
  for (const char* part :
       {"bad_variant_access", "not exported", "not a JSON value", "no stored map 12345",
        "unknown command: frob", "unterminated", "already in the console"}) {
    EXPECT_NE(result.err.find(part), std::string::npos) << part << " in:\n" << result.err;
  }
  expectWorldStillWorks();
}

// A stored value that is not a map record: render names it and fails; the list and the other
// maps are not affected.
TEST_F(BadInputTest, DamagedRecordFailsItsRenderOnly) {
  ProcessResult good = host({"set", "@PIC", "4"});
  ASSERT_EQ(good.out, "4\n");
  ProcessResult put = host({"db", "put", "map_5", "@JUNK"});
  ASSERT_EQ(put.exitCode, 0) << put.err;

  ProcessResult rendered = host({"render", "5", "@OUT"});
  EXPECT_EQ(rendered.exitCode, 1);
  EXPECT_NE(rendered.err.find("map_5"), std::string::npos) << rendered.err;
  EXPECT_FALSE(fs::exists(path("out.bin")));

  ProcessResult listed = host({"list"});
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
  EXPECT_EQ(
      faceDifference(readFile(path("out.bin")), expectedFace(readFile(path("six.bin")), true)), "");
  expectWorldStillWorks();
}

// A world another vellum-host holds: a clear message and status 1, and the world works once the
// other process is gone.
TEST_F(BadInputTest, WorldHeldByAnotherProcess) {
  {
    Child holder({VELLUM_HOST, "--world", world(), "--mods", VELLUM_MODS_DIR, "console"});
    std::string line = "add " + path("pic.bin") + "\n";
    ASSERT_EQ(holder.feed(line), line.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (holder.out().find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      holder.collect(std::chrono::milliseconds(20));
    }
    ASSERT_NE(holder.out().find('\n'), std::string::npos) << holder.err();

    ProcessResult blocked = host({"list"});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.err.find("in use by another process"), std::string::npos) << blocked.err;
    EXPECT_EQ(blocked.out, "");
    EXPECT_EQ(holder.finish(), 0) << holder.err();
  }
  expectWorldStillWorks();
}

// World folders vellum-host cannot use, whoever runs it (also root): a clear message, status 1.
struct WorldCase {
  const char* name;
  const char* worldDir;
  const char* errPart;
};

void PrintTo(const WorldCase& test, std::ostream* out) { *out << test.name; }

class UnusableWorldTest : public BadInputTest, public ::testing::WithParamInterface<WorldCase> {};

TEST_P(UnusableWorldTest, FailsWithAClearMessage) {
  if (std::string(GetParam().worldDir) == "@WORLD-DB-FILE") {
    fs::create_directories(path("world2"));
    writeFile(path("world2/db"), "not a database folder");
  }
  std::string worldDir =
      std::string(GetParam().worldDir) == "@WORLD-DB-FILE" ? path("world2") : GetParam().worldDir;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"list"}, {"add", "@PIC"}}) {
    ProcessResult result = host(args, {}, worldDir);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(GetParam().errPart), std::string::npos) << result.err;
  }
  expectWorldStillWorks();
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, UnusableWorldTest,
    ::testing::Values(WorldCase{"UnderARegularFile", "@FILE/world", "cannot create it"},
                      WorldCase{"IsARegularFile", "@FILE", "not a folder"},
                      WorldCase{"DatabaseIsAFile", "@WORLD-DB-FILE", "opening the database"}),
    [](const auto& info) { return std::string(info.param.name); });

// A new world folder is readable by its owner only.
TEST_F(BadInputTest, NewWorldIsReadableByItsOwnerOnly) {
  expectWorldStillWorks();
  struct stat status {};
  ASSERT_EQ(::stat(world().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

}  // namespace
