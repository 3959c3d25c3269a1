// vellum-host saying what happened, through the real program: pictures given as pixel files,
// calls that answered an error value, exceptions of the platform, numbers out of range and
// usage errors each get a sentence on standard error that starts with the program's name, and
// nothing is stored when a command is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "host_runs.h"
#include "temporary_folder.h"
#include "vellum/remote_api.h"

namespace {

namespace remote = vellum::remote;
using vellum::testing::caseName;
using vellum::testing::HostProgram;
using vellum::testing::makeEmptyWorld;
using vellum::testing::patternedPixelFile;
using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runProcess;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

// A JPEG's segments up to its first scan (JFIF, a 1 x 1 grey frame, the scan's header), as the
// host's check follows them.
std::string jpegHead() {
  // The length 43 is passed because the text holds zero bytes, and a string built from the literal
  // alone would end at the first of them. The three lines give 20 + 13 + 10 = 43 bytes. Each
  // segment's two-byte length counts itself: the JFIF one says 0x0010, which is 2 length bytes and
  // 14 of content. Change a segment and both its length and the 43 must follow.
  return {
      "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
      "\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00"
      "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00",
      43};
}

// Gives each test a folder of its own with sample files and an empty world, and runs the real
// program against that world. gtest builds a new fixture object for each test, so maps stored by
// one test are not seen by the next, while several host() calls inside one test share the same
// world and see each other's maps.
class HostMessagesTest : public ::testing::Test {
 protected:
  // Writes the files that the cases name as @NAME. Expected sizes and counts in the cases depend
  // on what is written here, so a change to one of these files can break cases far below.
  HostMessagesTest() {
    writeFile(path("pic.bin"), patternedPixelFile(5));
    // Pads the 43 bytes of the head with 2,961 bytes of 'x' to 3,004 in all, the size that the
    // --raw cases look for as "is 3,004 bytes".
    writeFile(path("photo.jpg"), jpegHead() + std::string(3004 - jpegHead().size(), 'x'));
    // A well-formed manifest whose one face is a picture. The same file serves two refusals: added
    // as a map it is JSON text, and added as a poster its face is a JPEG.
    writeFile(
        path("wall.json"),
        R"({"columns": 1, "rows": 1, "faces": [{"file": "photo.jpg", "row": 0, "column": 0}]})");
    // A poster of one face that can be stored, put before a bad poster to show what happens to
    // maps that were stored earlier in the same command.
    writeFile(
        path("good.json"),
        R"({"columns": 1, "rows": 1, "faces": [{"file": "pic.bin", "row": 0, "column": 0}]})");
    // Its first face exists and its second, gone.bin, is never written. Adding this poster
    // therefore stores one map before it fails, which is how the test sees that map deleted again.
    writeFile(path("half.json"), R"({"columns": 2, "rows": 1, "faces": [)"
                                 R"({"file": "pic.bin", "row": 0, "column": 0},)"
                                 R"({"file": "gone.bin", "row": 0, "column": 1}]})");
    // Six bytes are one whole pixel of four bytes and half of a second, which is what the
    // ShortFile case expects the warning to say. None of them is zero, so the plain literal keeps
    // its full length.
    writeFile(path("six.bin"), "\x11\x22\x33\x44\x55\x66");
    // A face whose first pixel, rgba(255, 216, 255, 224), makes a JPEG's first four bytes.
    std::string jpegLike = patternedPixelFile(6);
    // Four bytes take the place of four, so the file keeps its size. What follows them is still
    // the pixel pattern and not a JPEG's segments, so the host has to look past the first bytes to
    // tell this face from a picture.
    jpegLike.replace(0, 4, "\xFF\xD8\xFF\xE0");
    writeFile(path("jpeglike.bin"), jpegLike);
    // Exists as a folder so that giving it as a pixel file fails for another reason than a missing
    // path, with its own sentence.
    std::filesystem::create_directory(path("somefolder"));
    std::filesystem::create_directory(path("empty-mods"));
    // Must be the folder that host() and storedMaps() pass to the program, since both build the
    // same path("world").
    makeEmptyWorld(VELLUM_HOST, path("world"));
  }

  // Only joins the names and does not look at the disk, so it also serves for files that must not
  // exist, such as nosuch.bin, and for output files still to be written.
  [[nodiscard]] std::string path(const std::string& name) const {
    return (folder_.path() / name).string();
  }

  // text with every @NAME replaced by the path of NAME in this test's folder.
  [[nodiscard]] std::string expand(std::string text) const {
    // A name runs as long as letters, digits, '_', '.' and '-' follow, so a full stop right after
    // @NAME would be taken into the name. Other bytes end it, which does no harm: in "@g\xff.bin"
    // just "@g" is replaced, and the rest is copied behind it, giving the right path all the same.
    // Static, so that the pattern is compiled once.
    static const std::regex kName("@([A-Za-z0-9_.\\-]+)");
    std::string result;
    std::sregex_iterator end;
    std::size_t last = 0;
    // Copies the text between matches as it is and puts a path in for each match. With "add
    // @pic.bin\nlst\n" the match is at 4 and 8 long: "add " is copied, the path is added, and last
    // becomes 12, from where the rest is copied after the loop.
    for (std::sregex_iterator it(text.begin(), text.end(), kName); it != end; ++it) {
      result += text.substr(last, static_cast<std::size_t>(it->position()) - last);
      result += path((*it)[1]);
      last = static_cast<std::size_t>(it->position() + it->length());
    }
    // Without this the text after the last @NAME would be lost, and a text with no @NAME at all
    // would come back empty.
    return result + text.substr(last);
  }

  // Runs the program once, to its end, on this test's world. Both the arguments and the text for
  // standard input are expanded, so console lines can use @NAME too. Expected messages are not
  // expanded here; a test that compares against a path calls expand() or path() itself.
  ProcessResult host(const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> expanded;
    expanded.reserve(args.size());
    for (const std::string& arg : args) expanded.push_back(expand(arg));
    return HostProgram{VELLUM_HOST}.run(path("world"), expanded, expand(input));
  }

  // How many maps the world holds.
  int storedMaps() {
    // Asks the program itself with a second run, so the count is of what was really kept in the
    // world and not of what the first run claimed. list prints one number to a line, so the
    // newlines are the maps. The exit code is checked with EXPECT because gtest's ASSERT cannot be
    // used in a function that returns a value.
    ProcessResult listed = host({"list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    return static_cast<int>(std::count(listed.out.begin(), listed.out.end(), '\n'));
  }

  // A member and not a local of the constructor, because path() needs it during the whole test. It
  // is built before the constructor's body runs, which already calls path().
  TemporaryFolder folder_;
};

// Every line of err starts with the program's name.
void expectEveryLineNamesTheProgram(const std::string& err) {
  // Splits by line, so a message that runs over several lines must repeat the name on each, and a
  // blank line in between fails. Empty text has no lines and passes, so a test that needs a
  // message must check for that separately.
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("vellum-host: ")) << line;
  }
}

// One run of the program and what it must leave behind. An aggregate filled in order, with input
// last and defaulted, so the cases that send nothing to standard input can leave it out.
struct MessageCase {
  const char* name;
  std::vector<std::string> args;  // @NAME: the file NAME in the test's folder
  int exitCode;
  const char* message;  // found in standard error, after expanding @NAME
  int mapsStored;       // how many maps the world holds afterwards
  const char* input = "";
};

// Adds a parameter to the shared fixture in a class of its own, so that the TEST_F tests below can
// go on using HostMessagesTest without one.
class HostMessageCaseTest : public HostMessagesTest,
                            public ::testing::WithParamInterface<MessageCase> {};

// One test body for the whole table below: run, compare the exit code, look for the sentence, then
// count the maps. The checks are EXPECTs, so one failing case reports all that differs at once.
TEST_P(HostMessageCaseTest, SaysWhatHappenedAndStoresOnlyWhatItSays) {
  const MessageCase& test = GetParam();
  ProcessResult result = host(test.args, test.input);
  EXPECT_EQ(result.exitCode, test.exitCode) << result.err;
  // Looks for a part of standard error and not the whole, so a case can give just the telling
  // words and the program may say more around them. The message is expanded first, since the
  // program prints full paths where the case has @NAME.
  EXPECT_NE(result.err.find(expand(test.message)), std::string::npos)
      << "expected: " << expand(test.message) << "\nin: " << result.err;
  expectEveryLineNamesTheProgram(result.err);
  // Counted after the command has ended, in a new run, so maps that were added and deleted again
  // on the way do not count. That is what makes the poster with a missing face expect 0.
  EXPECT_EQ(storedMaps(), test.mapsStored);
}

// The exit codes follow a pattern: 2 for a refusal that stored nothing, 3 for exceptions of the
// platform and mods not loaded, 4 for an answered error value, 5 for bad input in a run that also
// stored something. Posters show the last: @good.json stores 1 map, then @wall.json is refused, so
// 5 and 1 map. In ConsoleAddJpeg the refused line comes first and the next line still stores its
// map. gtest needs the generated case names to be unique, and to hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Messages, HostMessageCaseTest,
    ::testing::Values(
        // Pictures and manifests are not pixel files; --raw stores their bytes anyway.
        MessageCase{"AddJpeg",
                    {"add", "@photo.jpg"},
                    2,
                    "add: @photo.jpg is a JPEG picture, not a pixel file: make one with "
                    "vellum-convert @photo.jpg OUT.bin and add that (give --raw to store its "
                    "bytes anyway)",
                    0},
        MessageCase{"AddPictureAmongPixelFiles",
                    {"add", "@pic.bin", "@photo.jpg", "@pic.bin"},
                    2,
                    "add: nothing was stored",
                    0},
        MessageCase{"AddFaceStartingLikeAJpeg", {"add", "@jpeglike.bin"}, 0, "", 1},
        MessageCase{"AddRawJpeg", {"add", "--raw", "@photo.jpg"}, 0, "is 3,004 bytes", 1},
        MessageCase{"AddManifest",
                    {"add", "@wall.json"},
                    2,
                    "@wall.json is JSON text, not a pixel file: a poster's manifest is added with "
                    "add --poster @wall.json",
                    0},
        MessageCase{"SetJpeg", {"set", "@photo.jpg", "5"}, 2, "a JPEG picture", 0},
        MessageCase{"SetRawJpeg", {"set", "--raw", "@photo.jpg", "5"}, 0, "is 3,004 bytes", 1},
        MessageCase{"PosterWithAPictureFace",
                    {"add", "--poster", "@wall.json"},
                    2,
                    "add --poster: @photo.jpg is a JPEG picture",
                    0},
        MessageCase{"PosterWithAMissingFace",
                    {"add", "--poster", "@half.json"},
                    4,
                    "face @gone.bin (row 0, column 1) not added: addMap answered -1: @gone.bin "
                    "does not exist; the 1 maps added for this poster are deleted again",
                    0},
        // Bad usage after something was stored is not 2, which promises nothing was.
        MessageCase{"ConsoleAddJpeg",
                    {"console"},
                    5,
                    "add: @photo.jpg is a JPEG picture",
                    1,
                    "add @photo.jpg\nadd @pic.bin\n"},
        MessageCase{"ConsoleBadLineAfterAnAdd",
                    {"console"},
                    5,
                    "unknown command 'lst'",
                    1,
                    "add @pic.bin\nlst\n"},
        MessageCase{"LaterPosterRefused",
                    {"add", "--poster", "@good.json", "@wall.json"},
                    5,
                    "add --poster: @wall.json: nothing of this poster was stored",
                    1},
        MessageCase{"ShortFile",
                    {"add", "@six.bin"},
                    0,
                    "warning: @six.bin is 6 bytes, not 65,536: it fills the face's first 1 of "
                    "16,384 pixels and part of the next",
                    1},
        // An error value explained from the host's own look at the path.
        MessageCase{"AddMissing",
                    {"add", "@nosuch.bin"},
                    4,
                    "addMap answered -1: @nosuch.bin does not exist",
                    0},
        MessageCase{"AddFolder",
                    {"add", "@somefolder"},
                    4,
                    "addMap answered -1: @somefolder is a folder, not a file",
                    0},
        MessageCase{"AddNoAlphaMissing",
                    {"add", "--no-alpha", "@nosuch.bin"},
                    4,
                    "addMapNoAlpha answered -1: @nosuch.bin does not exist",
                    0},
        MessageCase{"SetWithoutLevel",
                    {"--no-level", "set", "@pic.bin", "3"},
                    4,
                    "setMap answered -2: no level is running (the server was started with "
                    "--no-level)",
                    0},
        MessageCase{"DelNothing", {"del", "7"}, 4, "del: no stored map 7", 0},
        // Platform exceptions as sentences.
        MessageCase{"AddWithoutLevel",
                    {"--no-level", "add", "@pic.bin"},
                    3,
                    "Vellum::addMap: no level is running (the server was started with "
                    "--no-level), so no map can be made",
                    0},
        MessageCase{"VellumNotLoaded",
                    {"--mods", "@empty-mods", "add", "@pic.bin"},
                    3,
                    "Vellum is not loaded: no mod in the mods folder @empty-mods exported its "
                    "functions (give the folder that holds it with --mods DIR)",
                    0},
        MessageCase{"CallUnknownFunction",
                    {"call", remote::kNamespace, "addmap", "\"@pic.bin\""},
                    3,
                    "Vellum has no function 'addmap'; did you mean 'addMap'?",
                    0},
        MessageCase{"CallWrongKind",
                    {"call", remote::kNamespace, remote::kDelMap.name, "\"7\""},
                    3,
                    "Vellum::delMap takes its argument 1 (mapId) as a number, not a string; "
                    "nothing ran",
                    0},
        MessageCase{"CallWrongCount",
                    {"call", remote::kNamespace, remote::kAddMap.name},
                    4,
                    "call: Vellum::addMap takes 1 argument (path: a string), not 0: the "
                    "facility answered false and nothing ran",
                    0},
        // call explains error values as add, set and del do.
        MessageCase{"CallErrorValue",
                    {"call", remote::kNamespace, remote::kAddMap.name, "\"@nosuch.bin\""},
                    4,
                    "call: Vellum::addMap answered -1: @nosuch.bin does not exist",
                    0},
        MessageCase{"CallSetMapErrorValue",
                    {"call", remote::kNamespace, remote::kSetMap.name, "\"@somefolder\"", "3"},
                    4,
                    "call: Vellum::setMap answered -1: @somefolder is a folder, not a file",
                    0},
        MessageCase{"CallDelNothing",
                    {"call", remote::kNamespace, remote::kDelMap.name, "12345"},
                    4,
                    "call: Vellum::delMap answered false: no stored map 12345",
                    0},
        // Numbers checked where people type them.
        MessageCase{"SetBeyond32Bits",
                    {"set", "@pic.bin", "4294967301"},
                    2,
                    "set: the map number must be a whole number from -2147483648 to 2147483647 "
                    "(setMap takes a signed 32-bit number), not 4294967301",
                    0},
        MessageCase{"CallBeyond64Bits",
                    {"call", remote::kNamespace, remote::kDelMap.name, "18446744073709551615"},
                    2,
                    "call: argument 1: the integer 18446744073709551615 is outside the signed "
                    "64-bit range",
                    0},
        MessageCase{"CallBelow64Bits",
                    {"call", remote::kNamespace, remote::kDelMap.name, "-9223372036854775809"},
                    2,
                    "call: argument 1: the integer -9223372036854775809 is outside the signed "
                    "64-bit range",
                    0},
        MessageCase{"CallBelow64BitsInAnArray",
                    {"call", "Other", "f", "[1, {\"a\": -99999999999999999999}]"},
                    2,
                    "call: argument 1: the integer -99999999999999999999 is outside",
                    0},
        MessageCase{"DelBeyond64Bits",
                    {"del", "9223372036854775808"},
                    2,
                    "del: 9223372036854775808 is out of range: map numbers are signed 64-bit whole "
                    "numbers, -9223372036854775808 to 9223372036854775807",
                    0},
        // Usage errors that name the word and suggest the closest one.
        MessageCase{"UnknownCommand",
                    {"lst"},
                    2,
                    "vellum-host: unknown command 'lst'; did you mean 'list'?",
                    0},
        MessageCase{"UnknownOption", {"--gird", "list"}, 2, "unknown option '--gird'", 0},
        MessageCase{"CloseOption",
                    {"--word", "@world", "list"},
                    2,
                    "unknown option '--word'; did you mean '--world'?",
                    0},
        MessageCase{"UnknownSubcommandOption",
                    {"add", "--noalpha", "@pic.bin"},
                    2,
                    "unknown option '--noalpha' for add; did you mean '--no-alpha'?",
                    0},
        MessageCase{"ConsoleUnknownCommand",
                    {"console"},
                    2,
                    "unknown command 'lsit'; did you mean 'list'?",
                    0,
                    "lsit\n"},
        // Piped console lines are named by number; quit ends the console there.
        MessageCase{"ConsoleNamesTheLine",
                    {"console"},
                    2,
                    "vellum-host: line 3: unknown option '--noalpha' for add; did you mean "
                    "'--no-alpha'?",
                    0,
                    "# a comment\n\nadd --noalpha @pic.bin\n"},
        MessageCase{"ConsoleQuits", {"console"}, 0, "", 0, "help\nquit\nadd @pic.bin\n"},
        MessageCase{"EmptyWorldName", {"--world", "", "list"}, 2, "--world needs a folder name", 0},
        // Every refusal of the command line in the program's own words: what is missing, what
        // is one too many, what is empty, what is out of range.
        MessageCase{
            "SetOneWord", {"set", "@pic.bin"}, 2, "set: needs FILE NUMBER (NUMBER is missing)", 0},
        MessageCase{"InfoWithAWord", {"info", "x"}, 2, "info: takes no arguments, not 'x'", 0},
        MessageCase{"DbFourWords",
                    {"db", "keys", "a", "b", "c"},
                    2,
                    "db: takes at most 3 arguments (ACTION [KEY [FILE]]), not 4; 'c' is one too "
                    "many",
                    0},
        MessageCase{"SetEmptyNumber",
                    {"set", "@pic.bin", ""},
                    2,
                    "set: NUMBER (argument 2) is empty ('')",
                    0},
        MessageCase{
            "RenderEmptyOut", {"render", "7", ""}, 2, "render: OUT (argument 2) is empty", 0},
        MessageCase{
            "AddEmptyFile", {"add", "@pic.bin", ""}, 2, "add: FILE (argument 2) is empty", 0},
        MessageCase{"EmptyInbox",
                    {"--inbox", "", "add", "@pic.bin"},
                    2,
                    "--inbox needs a folder name, not an empty one ('')",
                    0},
        MessageCase{"EmptyModsFolder", {"--mods=", "list"}, 2, "--mods needs a folder name", 0},
        MessageCase{"ClientsNotANumber",
                    {"--clients", "abc", "list"},
                    2,
                    "--clients: 'abc' is not a number",
                    0},
        MessageCase{"ClientsOutOfRange",
                    {"--clients", "5000", "list"},
                    2,
                    "--clients: 5000 is out of range: from 0 to 1000 clients",
                    0},
        MessageCase{"NewestOutOfRange",
                    {"list", "--newest", "99999999999999999999"},
                    2,
                    "--newest: 99999999999999999999 is out of range",
                    0},
        MessageCase{"CategoryNotANumber",
                    {"db", "--category=x", "keys"},
                    2,
                    "--category: 'x' is not a number",
                    0},
        MessageCase{"FlagGivenAValue",
                    {"--sync=1", "add", "@pic.bin"},
                    2,
                    "--sync takes no value, not '--sync=1'",
                    0},
        MessageCase{"NoCommand", {"--no-level"}, 2, "no command was given", 0},
        MessageCase{
            "OptionWithoutItsValue", {"list", "--world"}, 2, "--world needs a value (DIR)", 0},
        MessageCase{"ConsoleLineOneWordShort",
                    {"console"},
                    2,
                    "line 1: render: needs NUMBER OUT (OUT is missing)",
                    0,
                    "render 7\n"},
        MessageCase{
            "ModsMissingIsReported", {"--mods", "@nowhere", "list"}, 3, "Vellum is not loaded", 0}),
    caseName<MessageCase>);

// Takes its PNG from the program's own render, so the check is made against a complete picture and
// not a hand-written head as with the JPEG. The count stays at 1, the map rendered from, when the
// add is refused, and goes to 2 when --raw stores the file's bytes.
TEST_F(HostMessagesTest, RealPngIsRefusedAndItsRawBytesAreStored) {
  ASSERT_EQ(host({"set", "@pic.bin", "1"}).exitCode, 0);
  ASSERT_EQ(host({"render", "1", "@face.png"}).exitCode, 0);
  ProcessResult refused = host({"add", "@face.png"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("face.png is a PNG picture"), std::string::npos) << refused.err;
  EXPECT_EQ(storedMaps(), 1);
  EXPECT_EQ(host({"add", "--raw", "@face.png"}).exitCode, 0);
  EXPECT_EQ(storedMaps(), 2);
}

// Without /proc (an empty file system mounted over it in a mount namespace of its own) each
// program is found by the path the kernel started it by, and with it its mods and its picture
// module: PNG output, the gallery and vellum-convert's decoding all work.
TEST_F(HostMessagesTest, PictureModulesAndModsAreFoundWithoutProc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Skipped before anything is run, as programs built with a sanitizer would fail without /proc
  // for reasons of their own.
  GTEST_SKIP() << "the sanitizers' runtime reads its options and the threads to check in /proc";
#endif
  // The second half checks that the mount worked: /proc/self exists in a real /proc and not in an
  // empty one. Joined by &&, so the step fails unless /proc is really hidden.
  const std::string hideProc = "mount -t tmpfs none /proc && ! [ -e /proc/self ]";
  // A trial run with nothing but the mount. unshare's -r maps the user to root in a new user
  // namespace, which allows the mount without privileges, and -m keeps it from the rest of the
  // system. Where the system forbids this the test is skipped, so that a failure further down is
  // about the programs.
  if (runProcess({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", hideProc}).exitCode != 0) {
    GTEST_SKIP() << "no user and mount namespaces here";
  }
  auto withoutProc = [&](const std::vector<std::string>& args) {
    // sh -c takes the words after its script as $0, $1 and so on. The program becomes $0 and its
    // arguments "$@", each kept as one word whatever characters it holds, so paths need no quoting
    // in the script. exec then puts the program in the shell's place.
    std::vector<std::string> argv{"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                                  hideProc + " && exec \"$0\" \"$@\""};
    for (const std::string& arg : args) argv.push_back(expand(arg));
    return runProcess(argv);
  };
  // Run with /proc in place, as this map is just the material for the three runs that follow.
  ASSERT_EQ(host({"set", "@pic.bin", "1"}).exitCode, 0);
  // The order matters: the first run writes face.png, which the third reads back into back.bin.
  // The host is given its world by hand here, because these runs do not go through host().
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{VELLUM_HOST, "--world", "@world", "render", "1", "@face.png"},
        {VELLUM_HOST, "--world", "@world", "gallery", "@site"},
        {VELLUM_CONVERT, "@face.png", "@back.bin"}}) {
    ProcessResult result = withoutProc(args);
    EXPECT_EQ(result.exitCode, 0) << args[0] << " " << args.back() << ": " << result.err;
  }
  EXPECT_TRUE(std::filesystem::exists(path("site/index.html")));
  // A face is 16,384 pixels of 4 bytes, 65,536 bytes in all, so this size says that the picture
  // was decoded whole.
  EXPECT_EQ(readFile(path("back.bin")).size(), 65536U);
}

TEST_F(HostMessagesTest, NumbersOutOfRangeChangeNothing) {
  // Map -1 and map 5 exist; a wrapped number would delete the first or overwrite the second.
  ASSERT_EQ(host({"set", "@pic.bin", "-1"}).exitCode, 0);
  // Another pattern than pic.bin's, so that an overwritten map 5 can be told from an untouched one
  // at the end.
  writeFile(path("other.bin"), patternedPixelFile(6));
  ASSERT_EQ(host({"set", "@other.bin", "5"}).exitCode, 0);
  // 18446744073709551615 is 2^64 - 1, which has the same 64 bits as -1. Wrapped instead of
  // refused, it would name the map stored above.
  EXPECT_EQ(
      host({"call", remote::kNamespace, remote::kDelMap.name, "18446744073709551615"}).exitCode, 2);
  // 4294967301 is 2^32 + 5, so its low 32 bits are 5, the number of the other map.
  EXPECT_EQ(host({"set", "@pic.bin", "4294967301"}).exitCode, 2);
  EXPECT_EQ(host({"list"}).out, "-1\n5\n");
  // The list shows that both numbers are still there but not what they hold. Rendering map 5 back
  // to pixel bytes and comparing them shows that pic.bin was not written over it.
  ASSERT_EQ(host({"render", "5", "@five.bin"}).exitCode, 0);
  EXPECT_EQ(vellum::testing::readFile(path("five.bin")), patternedPixelFile(6));
}

// Stores two maps of a poster and one loose map, then lists them plain, long, long with maps files
// given, and cut to the newest. The same expected lines are reused, so the runs must agree with
// each other on order and numbers.
TEST_F(HostMessagesTest, LongListTellsEachMapsPosterAndPlace) {
  writeFile(path("two.json"), R"({"source": "photo.jpg", "columns": 2, "rows": 1, "faces": [)"
                              R"({"file": "pic.bin", "row": 0, "column": 0},)"
                              R"({"file": "pic.bin", "row": 0, "column": 1}]})");
  ASSERT_EQ(host({"add", "--poster", "@two.json"}).exitCode, 0);
  // Its output is the map's number and a newline, exactly the line that list prints for it, so
  // loose.out is put into the expected texts below without knowing the number.
  ProcessResult loose = host({"add", "@pic.bin"});
  ASSERT_EQ(loose.exitCode, 0) << loose.err;
  // A maps file beside the world that does not read is said and left out.
  writeFile(path("broken.maps.json"), "{");

  ProcessResult plain = host({"list"});
  // The poster's two maps come first, with numbers that follow each other in the order of the
  // manifest's faces: -4294967295, then -4294967294.
  EXPECT_EQ(plain.out, "-4294967295\n-4294967294\n" + loose.out);
  // photo.jpg has no folder before it, since it is the manifest's "source" text shown as it was
  // written, while the maps file is shown with its path.
  const std::string posterLines = expand(
      "-4294967295  @two.maps.json, row 0, column 0, from photo.jpg\n"
      "-4294967294  @two.maps.json, row 0, column 1, from photo.jpg\n");
  // No maps file is given here, so the program has to find two.maps.json by itself. The broken one
  // is named on standard error, but the run still succeeds with 0.
  ProcessResult beside = host({"list", "-l"});
  EXPECT_EQ(beside.exitCode, 0) << beside.err;
  EXPECT_EQ(beside.out, posterLines + loose.out + "3 maps: 2 in 1 poster, 1 in none known\n");
  EXPECT_NE(beside.err.find(expand("list: left out: @broken.maps.json")), std::string::npos)
      << beside.err;

  // A maps file asked for by name is treated more strictly than one found beside the world: the
  // missing one makes the exit code 1. The list itself is still printed in full from the file that
  // could be read.
  ProcessResult given = host({"list", "--long", "@two.maps.json", "@gone.maps.json"});
  EXPECT_EQ(given.exitCode, 1) << "a maps file given that does not read";
  EXPECT_EQ(given.out, posterLines + loose.out + "3 maps: 2 in 1 poster, 1 in none known\n");
  EXPECT_NE(given.err.find("gone.maps.json"), std::string::npos) << given.err;

  // The closing line counts the maps that are listed and not all in the world: with just the
  // newest, the loose one, the poster's two maps drop out and its 2 in 1 poster become 0 in 0.
  EXPECT_EQ(host({"list", "-l", "--newest", "1"}).out,
            loose.out + "1 map: 0 in 0 posters, 1 in none known\n");
}

// Covers the three places where such a name turns up: a file that is missing, a manifest that is
// good, and a manifest that is bad inside. The byte 0xFF can stand nowhere in UTF-8, yet it is
// allowed in a file name on Linux.
TEST_F(HostMessagesTest, NameThatIsNotUtf8IsShownEscaped) {
  ProcessResult missing = host({"add", "@g\xff.bin"});
  EXPECT_EQ(missing.exitCode, 4);
  // The doubled backslash in the literal makes the expected text the four characters \xff, so the
  // byte must be written out and not passed on raw.
  EXPECT_NE(missing.err.find("g\\xff.bin does not exist"), std::string::npos) << missing.err;

  // A poster whose manifest is named so: added, its maps file written, its numbers printed.
  const std::string face = "face.bin";
  writeFile(path(face), patternedPixelFile(8));
  writeFile(path("g\xff.json"), "{\"columns\": 1, \"rows\": 1, \"faces\": [{\"file\": \"" + face +
                                    "\", \"row\": 0, \"column\": 0}]}");
  ProcessResult poster = host({"add", "--poster", "@g\xff.json"});
  // Text of this kind would be a JSON library's own exception reaching the user, which could come
  // from putting the name's raw bytes into JSON.
  EXPECT_EQ(poster.err.find("json.exception"), std::string::npos) << "not raw: " << poster.err;
  expectEveryLineNamesTheProgram(poster.err);
  EXPECT_EQ(poster.exitCode, 0) << poster.err;
  // The file on disk keeps the raw byte in its name; the escaped form is for messages.
  EXPECT_TRUE(std::filesystem::exists(path("g\xff.maps.json")));
  EXPECT_EQ(storedMaps(), 1);
  // The add must print the number under which the map is really stored, as the world holds no
  // other map that list could show.
  EXPECT_EQ(poster.out, host({"list"}).out);

  // A manifest that is not UTF-8 inside is refused, named escaped, and adds nothing.
  writeFile(path("h\xff.json"),
            "{\"columns\": 1, \"rows\": 1, \"faces\": [{\"file\": \"f\xfe.bin\", "
            "\"row\": 0, \"column\": 0}]}");
  // Exit code 1 here and not 4 as for the missing file above: the manifest can be opened, but its
  // contents cannot be used. The count below stays at the one map of the good poster.
  ProcessResult bad = host({"add", "--poster", "@h\xff.json"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("h\\xff.json: not a poster manifest"), std::string::npos) << bad.err;
  EXPECT_EQ(storedMaps(), 1);
}

// A poster's maps file names its maps: adding the poster again keeps it (refused without
// --replace), and del --poster deletes exactly the maps it names, then the file.
TEST_F(HostMessagesTest, PosterIsUndoneByItsMapsFileAndNeverLosesIt) {
  // The second face is the short six.bin, which is stored with a warning and not refused, so this
  // poster makes two maps.
  writeFile(path("two.json"), R"({"columns": 2, "rows": 1, "faces": [)"
                              R"({"file": "pic.bin", "row": 0, "column": 0},)"
                              R"({"file": "six.bin", "row": 0, "column": 1}]})");
  ProcessResult poster = host({"add", "--poster", "@two.json"});
  ASSERT_EQ(poster.exitCode, 0) << poster.err;
  ProcessResult other = host({"add", "@pic.bin"});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  // Kept to be compared byte for byte after the refused second add, since a file that merely still
  // exists could have been rewritten.
  const std::string mapsFile = readFile(path("two.maps.json"));

  // good.json comes first and could be stored, but the exit code is 2 and the count stays at 3. So
  // existing maps files are looked for before the first map of any poster is stored, unlike a
  // picture among the faces of a later poster, which ends in 5 with the earlier poster kept.
  ProcessResult again = host({"add", "--poster", "@good.json", "@two.json"});
  EXPECT_EQ(again.exitCode, 2) << again.err;
  EXPECT_NE(again.err.find(expand("@two.maps.json exists: it names the maps of an earlier add")),
            std::string::npos)
      << again.err;
  EXPECT_EQ(readFile(path("two.maps.json")), mapsFile);
  EXPECT_EQ(storedMaps(), 3) << "nothing of either poster was stored";

  // Prints one true for each map deleted, in the way del answers, and gives the sum on standard
  // error. The loose map stored in between must survive, which the list compared with other.out
  // shows.
  ProcessResult undone = host({"del", "--poster", "@two.maps.json"});
  EXPECT_EQ(undone.exitCode, 0) << undone.err;
  EXPECT_EQ(undone.out, "true\ntrue\n");
  EXPECT_NE(
      undone.err.find(expand("@two.maps.json: 2 of 2 maps deleted; @two.maps.json is removed")),
      std::string::npos)
      << undone.err;
  EXPECT_EQ(host({"list"}).out, other.out) << "only the poster's maps are gone";
  EXPECT_FALSE(std::filesystem::exists(path("two.maps.json")));

  ASSERT_EQ(host({"add", "--poster", "@two.json"}).exitCode, 0);
  // --replace replaces the maps file and not the maps. The world holds the loose map and the two
  // just added, 3 in all, and two more make 5, so the earlier two stay stored but are no longer
  // named by the file.
  ProcessResult replaced = host({"add", "--poster", "--replace", "@two.json"});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_EQ(storedMaps(), 5);
}

// A poster whose name is not UTF-8, cut by vellum-convert and added: its faces are found by
// their names' bytes, and each map holds its own face.
TEST_F(HostMessagesTest, PosterNamedInBytesThatAreNotUtf8IsAddedWhole) {
  ASSERT_EQ(runProcess({VELLUM_DEMO_PICTURE, path("picture.png")}).exitCode, 0);
  ProcessResult cut =
      runProcess({VELLUM_CONVERT, "--grid", "2x1", path("picture.png"), path("w\xe9.bin")});
  ASSERT_EQ(cut.exitCode, 0) << cut.err;
  ProcessResult added = host({"add", "--poster", path("w\xe9.json")});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  const std::vector<std::string> numbers = vellum::testing::lines(added.out);
  // An ASSERT, because the loop below indexes numbers by column and would read past its end if
  // fewer were printed.
  ASSERT_EQ(numbers.size(), 2u);
  for (int column = 0; column < 2; ++column) {
    ProcessResult face = host({"render", numbers[column], "-"});
    // Comparing each map with its own column's file would catch two faces stored in the wrong
    // order. The comparison sits inside EXPECT_TRUE so that a failure prints the column and not
    // two whole faces of binary data.
    EXPECT_TRUE(face.out == readFile(path("w\xe9-0-" + std::to_string(column) + ".bin")))
        << "column " << column;
  }
}

TEST_F(HostMessagesTest, RepairRunsInTheConsoleAsOnTheCommandLine) {
  // A map is stored and listed after the repair as well as before it, to show that the console can
  // go on using the world in the same run.
  ProcessResult result = host({"console"}, "set @pic.bin 3\nrepair\nlist\nset @pic.bin 4\nlist\n");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Read by command: set prints 3, repair prints 1 for the one map held, list prints 3, the second
  // set prints 4, and the last list prints 3 and 4.
  EXPECT_EQ(result.out, "3\n1\n3\n4\n3\n4\n");
  EXPECT_NE(result.err.find("repair: world " + path("world") + " repaired; it holds 1 map"),
            std::string::npos)
      << result.err;
}

TEST_F(HostMessagesTest, ConsoleInputThatCannotBeReadIsAFailure) {
  // Standard input is the folder "/", which the shell can open for reading but from which a read
  // fails. That is different from an empty input, which is a normal end. The shell is needed for
  // the redirection, so the program is passed as $0 and the world as $1.
  ProcessResult result = runProcess(
      {"/bin/sh", "-c", "exec \"$0\" --world \"$1\" console < /", VELLUM_HOST, path("world")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("console: cannot read standard input"), std::string::npos)
      << result.err;
}

TEST_F(HostMessagesTest, HugeBadConsoleLineIsNotEchoedWhole) {
  // 20 shifted left by 20 bits is 20 x 1,048,576 = 20,971,520 bytes, the number that the message
  // must give in place of the line itself.
  const std::string line(20u << 20, 'q');
  ProcessResult result = host({"console"}, line + "\nset @pic.bin 2\n");
  // The line after the huge one still runs and stores map 2. That is also why the exit code is 5
  // and not 2.
  EXPECT_EQ(result.out, "2\n");
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_LT(result.err.size(), 1000u) << result.err.substr(0, 200);
  EXPECT_NE(result.err.find("(20971520 bytes)"), std::string::npos) << result.err.substr(0, 300);
}

TEST_F(HostMessagesTest, InboxWritesEachFaceOnceWhateverTheNumberOfClients) {
  writeFile(path("not-a-folder"), "");
  // The inbox is given as an ordinary file, so nothing can be written into it, and each try to
  // write a face leaves one message to count. With 50 clients, a write for each client would show
  // as 50 messages.
  ProcessResult result =
      host({"--clients", "50", "--inbox", "@not-a-folder", "set", "@pic.bin", "3"});
  EXPECT_EQ(result.exitCode, 1);
  std::size_t failures = 0;
  // Starts each search one past the last match, as searching again from the match itself would
  // find it forever.
  for (std::size_t at = 0; (at = result.err.find("inbox: cannot write", at)) != std::string::npos;
       ++at) {
    ++failures;
  }
  EXPECT_EQ(failures, 1u) << "one face, one write, whatever the clients: " << result.err;

  // @inbox does not exist yet, so the program has to make the folder as well as the picture.
  ProcessResult written = host({"--clients", "50", "--inbox", "@inbox", "add", "@pic.bin"});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  // The output is the map's number and a newline. Dropping the last character leaves the number,
  // from which the picture's name is made.
  EXPECT_TRUE(std::filesystem::exists(
      path("inbox/map_" + written.out.substr(0, written.out.size() - 1) + ".png")));
}

// The wording of a command-line library the program once used, which no message may show.
TEST_F(HostMessagesTest, NoRefusalUsesAnotherLibrarysWording) {
  // Matched by case, so upper-case TEXT or REQUIRED is caught while the same words in lower case
  // inside an ordinary sentence are not.
  const std::regex foreign(
      "required but received|not in range|Could not convert|is required|not expected|"
      "TEXT|REQUIRED|Expected|\\(2x\\)");
  // The vector's type is written out so that the bare {} among the cases means a run with no
  // arguments at all, not even a command.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"set", "@pic.bin"},
                                             {"render", "1"},
                                             {"add"},
                                             {"del"},
                                             {"db"},
                                             {"list", "x"},
                                             {"--clients", "x", "list"},
                                             {"--clients", "-1", "list"},
                                             {"list", "--newest", "x"},
                                             {"--world"},
                                             {"gallery"},
                                             {"call", "Vellum"},
                                             {},
                                             {"add", "--no-alpha=1", "@pic.bin"}}) {
    ProcessResult result = host(args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    // Needed beside the two checks below, which would both pass if the program refused without a
    // word.
    EXPECT_FALSE(result.err.empty());
    EXPECT_FALSE(std::regex_search(result.err, foreign)) << result.err;
    expectEveryLineNamesTheProgram(result.err);
  }
}

// Help and version that cannot be written are failures, said as such, not a silent success.
TEST_F(HostMessagesTest, HelpThatCannotBeWrittenFails) {
  for (const char* asked : {"--help", "--version", "add --help", "call --help"}) {
    // Two ways for a write to fail: /dev/full opens normally but answers each write with "no space
    // left", and >&- starts the program with standard output closed. The first may show only when
    // buffered text is flushed, so the program has to check that too.
    for (const char* redirection : {">/dev/full", ">&-"}) {
      // The words asked for are left unquoted on purpose, so that the shell splits "add --help"
      // into a command and its option.
      const std::string script = std::string("\"$0\" ") + asked + " " + redirection;
      ProcessResult result = runProcess({"/bin/sh", "-c", script, VELLUM_HOST});
      EXPECT_EQ(result.exitCode, 1) << asked << redirection << ": " << result.err;
      EXPECT_NE(result.err.find("vellum-host: cannot write the "), std::string::npos) << result.err;
    }
  }
}

TEST_F(HostMessagesTest, ConsoleAnswersACommandsHelp) {
  // The second line shows that help answered in the console does not end it, as it ends a run on
  // the command line: NAMESPACE, expected below, belongs to call's arguments.
  ProcessResult result = host({"console"}, "add --help\ncall --help\n");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Usage: vellum-host [OPTIONS] add [--no-alpha]"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("NAMESPACE"), std::string::npos) << result.out;
}

// Looks for single words and not for whole help pages, so their layout can change freely. What
// must stay is the mark on arguments that may be left out, call's note on the low 32 bits, and the
// names of call's three arguments.
TEST_F(HostMessagesTest, HelpShowsOptionalArgumentsAsOptional) {
  for (const char* command : {"gallery", "db"}) {
    ProcessResult help = host({command, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("(optional)"), std::string::npos) << help.out;
  }
  ProcessResult call = host({"call", "--help"});
  EXPECT_NE(call.out.find("low 32 bits"), std::string::npos) << call.out;
  for (const char* word : {"NAMESPACE", "FUNCTION", "ARG"}) {
    EXPECT_NE(call.out.find(word), std::string::npos) << call.out;
  }
}

}  // namespace
