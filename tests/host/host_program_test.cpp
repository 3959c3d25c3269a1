/*
 * Runs vellum-host as a child process on a world in a temporary folder and checks what it prints,
 * its exit status and the files it leaves. Commands that follow one another in a test share state
 * only through that folder, so a map one run stores must be found again from disk by the next. A
 * table of single runs covers answers and exit statuses, and the longer tests cover a console
 * session, a world or database held by another process, PNG output, a damaged value and the
 * gallery page.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "browser.h"
#include "child_process.h"
#include "host_runs.h"
#include "imaging/decode.h"
#include "temporary_folder.h"
#include "vellum/remote_api.h"

namespace {

namespace remote = vellum::remote;
using vellum::testing::caseName;
using vellum::testing::expectAnswer;
using vellum::testing::HostCase;
using vellum::testing::HostProgram;
using vellum::testing::makeEmptyWorld;
using vellum::testing::patternedPixelFile;
using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runProcess;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

class HostProgramTest : public ::testing::Test {
 protected:
  // folder_ is a member, so it is built before this body runs and the path helpers can already be
  // used here. Tests compare rendered maps byte for byte with patternedPixelFile(31), so they must
  // name the same pattern number as this line.
  HostProgramTest() {
    writeFile(picture(), patternedPixelFile(31));
    makeEmptyWorld(VELLUM_HOST, world().string());
  }

  // vellum-host on this test's world with args; input goes to its standard input.
  ProcessResult host(const std::vector<std::string>& args, const std::string& input = {}) {
    return HostProgram{VELLUM_HOST}.run(world().string(), args, input);
  }

  std::filesystem::path world() const { return folder_.path() / "world"; }
  std::string picture() const { return (folder_.path() / "pic.bin").string(); }
  std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

  TemporaryFolder folder_;
};

TEST_F(HostProgramTest, MapMadeByOneProcessIsListedRenderedAndDeletedByOthers) {
  ProcessResult added = host({"add", picture()});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  // regex_match must cover the whole output, so this also proves that a single line was printed. A
  // number chosen by add is negative.
  ASSERT_TRUE(std::regex_match(added.out, std::regex("-[0-9]+\n"))) << added.out;
  std::string number = added.out.substr(0, added.out.size() - 1);

  EXPECT_EQ(host({"list"}).out, number + "\n");
  ASSERT_EQ(host({"render", number, path("out.bin")}).exitCode, 0);
  EXPECT_EQ(readFile(path("out.bin")), patternedPixelFile(31));

  ProcessResult deleted = host({"del", number});
  EXPECT_EQ(deleted.out, "true\n");
  EXPECT_EQ(deleted.exitCode, 0);
  // Deleting a number that is already gone still prints an answer, false, and it is the exit
  // status of 4 that tells a script nothing was deleted.
  ProcessResult again = host({"del", number});
  EXPECT_EQ(again.out, "false\n");
  EXPECT_EQ(again.exitCode, 4);
  EXPECT_EQ(host({"list"}).out, "");
}

// Each row runs on a fresh world; in its args "PIC" stands for a 65,536-byte pixel file,
// "MISSING" for none.
class HostCaseTest : public HostProgramTest, public ::testing::WithParamInterface<HostCase> {};

// The table is built before any fixture has a folder, so its rows hold placeholders that become
// real paths here. Only an argument that equals a placeholder as a whole is replaced: the JSON
// text "PICQ" in CallJson goes through unchanged.
TEST_P(HostCaseTest, AnswersAndExitsAsDocumented) {
  std::vector<std::string> args;
  for (const auto& arg : GetParam().args) {
    args.push_back(arg == "PIC" ? picture() : arg == "MISSING" ? path("missing.bin") : arg);
  }
  expectAnswer(host(args), GetParam());
}

// A row holds its name, the arguments, a pattern for standard output, the exit status and a piece
// of the message. In these rows status 4 goes with an answer of false or a negative error code, 2
// with arguments that cannot be used, 3 with a call that could not be carried out and 1 with a
// failed render. 4294967301 is 2^32 + 5, which would turn into map 5 if it were cut to 32 bits;
// del takes numbers up to the 64-bit maximum.
INSTANTIATE_TEST_SUITE_P(
    Runs, HostCaseTest,
    ::testing::Values(
        HostCase{"AddTwo", {"add", "PIC", "--no-alpha", "PIC"}, "(-[0-9]+\n){2}", 0, ""},
        HostCase{"AddMissing", {"add", "MISSING", "PIC"}, "-1\n-[0-9]+\n", 4, ""},
        HostCase{"SetNegative", {"set", "PIC", "-5"}, "-5\n", 0, ""},
        HostCase{"SetRefusesWiderThan32Bits",
                 {"set", "PIC", "4294967301"},
                 "",
                 2,
                 "-2147483648 to 2147483647"},
        HostCase{"CallJson",
                 {"call", remote::kNamespace, remote::kSetMap.name, "\"PICQ\"", "7"},
                 "-1\n",
                 4,
                 ""},
        HostCase{"CallWrongCount",
                 {"call", remote::kNamespace, remote::kGetMapList.name, "1"},
                 "false\n",
                 4,
                 "takes 0 arguments"},
        HostCase{"CallWrongKind",
                 {"call", remote::kNamespace, remote::kDelMap.name, "\"7\""},
                 "",
                 3,
                 "bad_variant_access"},
        HostCase{"CallUnknown",
                 {"call", remote::kNamespace, "paint"},
                 "",
                 3,
                 "Vellum has no function 'paint'"},
        HostCase{"CallNotJson",
                 {"call", remote::kNamespace, remote::kAddMap.name, "pic.bin"},
                 "",
                 2,
                 "not a JSON value"},
        HostCase{"NoLevelAdd", {"--no-level", "add", "PIC"}, "", 3, "no level is running"},
        HostCase{"NoLevelSet", {"--no-level", "set", "PIC", "3"}, "-2\n", 4, ""},
        HostCase{"NoLevelSetMissing", {"--no-level", "set", "MISSING", "3"}, "-1\n", 4, ""},
        HostCase{"NoLevelList", {"--no-level", "list"}, "", 0, ""},
        HostCase{"NoLevelDel", {"--no-level", "del", "3"}, "false\n", 4, ""},
        HostCase{"DelNothing", {"del", "-7", "9223372036854775807"}, "false\nfalse\n", 4, ""},
        HostCase{"UnknownCommand", {"paint"}, "", 2, ""},
        HostCase{"SetWithoutNumber", {"set", "PIC"}, "", 2, ""},
        HostCase{"DelNotANumber", {"del", "seven"}, "", 2, "not a number"},
        HostCase{"RenderNothingStored", {"render", "1", "out.bin"}, "", 1, "no stored map 1"},
        HostCase{"Help", {"--help"}, "(.|\n)*Exit status(.|\n)*", 0, ""}),
    caseName<HostCase>);

TEST_F(HostProgramTest, ConsoleRunsManyCommandsOnOneServer) {
  std::string spaced = path("a picture.bin");
  writeFile(spaced, patternedPixelFile(32));
  // One session covers both kinds of quotes around a name with a space, a comment, an empty line,
  // the same number deleted twice and a bad line with a good one after it.
  ProcessResult result = host({"console"}, "add '" + spaced +
                                               "'\n"
                                               "# a comment\n\n"
                                               "set \"" +
                                               spaced +
                                               "\" -9\n"
                                               "list\n"
                                               "del -9 -9\n"
                                               "bogus\n"
                                               "add --no-alpha " +
                                               picture() + "\n");
  std::smatch match;
  // \1 is the number add chose. List sorts by key text, so its place beside -9 depends on its
  // digits: -42 comes before -9, but -95 after it. The last number shows that the console went on
  // after the bogus line.
  ASSERT_TRUE(std::regex_match(
      result.out, match, std::regex("(-[0-9]+)\n-9\n(-9\n\\1|\\1\n-9)\ntrue\nfalse\n-[0-9]+\n")))
      << result.out;
  EXPECT_NE(result.err.find("unknown command 'bogus'"), std::string::npos) << result.err;
  EXPECT_EQ(result.exitCode, 5) << "the worst line was bad usage, after a map was stored";
}

TEST_F(HostProgramTest, WorldHeldByAnotherProcessIsAClearError) {
  // A console holds the world while it reads the commands of a second program.
  std::string script = path("hold.sh");
  // The first sleep keeps the console's input open for three seconds, and the second gives it one
  // second to take the world, so list has to run in the two seconds left. The script itself ends
  // with 0, which is why the status of list is echoed.
  writeFile(script,
            "#!/bin/sh\n"
            "(sleep 3 | \"$1\" --world \"$2\" console) &\n"
            "sleep 1\n"
            "\"$1\" --world \"$2\" list; echo \"status $?\"\n"
            "exit 0\n");
  chmod(script.c_str(), 0700);
  ProcessResult held = runProcess({"/bin/sh", script, VELLUM_HOST, world().string()});
  EXPECT_NE(held.out.find("status 1"), std::string::npos) << held.out;
  EXPECT_NE(held.err.find(world().string() + " is in use by another process"), std::string::npos)
      << held.err;
  // The holder is named as the system tells it: the console's process, by its number.
  EXPECT_TRUE(std::regex_search(
      held.err, std::regex(R"(\(the world folder is locked by process [0-9]+, vellum-host\))")))
      << held.err;
}

TEST_F(HostProgramTest, DatabaseLockedByAnotherProcessNamesIt) {
  // LevelDB's own lock on db/LOCK, as the game's server takes it, held by this test's process.
  const int lockFile = ::open((world() / "db" / "LOCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lockFile, 0);
  // The braces set l_start and l_len to zero, and with SEEK_SET that locks the whole file.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_SETLK does not wait: it fails at once if the lock is taken. The lock belongs to this process
  // and is lost when the process closes any descriptor of the file, so lockFile must stay open
  // until the host has run.
  ASSERT_EQ(::fcntl(lockFile, F_SETLK, &lock), 0);
  ProcessResult held = host({"list"});
  ::close(lockFile);
  EXPECT_EQ(held.exitCode, 1);
  EXPECT_NE(held.err.find("(its database is locked by process " + std::to_string(::getpid())),
            std::string::npos)
      << held.err;
}

TEST_F(HostProgramTest, RenderAndInboxPngsDecodeToTheStoredFace) {
  std::string inbox = path("inbox");
  ProcessResult added = host({"--inbox", inbox, "add", picture()});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  std::string number = added.out.substr(0, added.out.size() - 1);
  ASSERT_EQ(host({"render", number, path("out.png")}).exitCode, 0);

  // The inbox copy was written by add itself, while out.png comes from a later run reading the
  // stored map; both must show the same face.
  const std::string inboxPng = inbox + "/map_" + number + ".png";
  for (const std::string& png : {path("out.png"), inboxPng}) {
    vellum::Result<vellum::RgbaPicture> decoded = vellum::decodePicture(png);
    ASSERT_TRUE(decoded.ok()) << decoded.status().message();
    ASSERT_EQ(decoded->width, 128);
    ASSERT_EQ(decoded->height, 128);
    // 128 x 128 pixels of 4 bytes make 65,536 bytes, the size of the pixel file, so the two can be
    // compared directly.
    std::string bytes(decoded->rgba.begin(), decoded->rgba.end());
    EXPECT_EQ(bytes, patternedPixelFile(31)) << png;
  }
}

TEST_F(HostProgramTest, StoredValueThatIsNotAMapIsReportedAndHarmsNothingElse) {
  std::string number = host({"add", picture()}).out;
  number.pop_back();
  writeFile(path("junk"), "not a map");
  ASSERT_EQ(host({"db", "put", "map_5", path("junk")}).exitCode, 0);
  ProcessResult rendered = host({"render", "5", path("five.bin")});
  EXPECT_EQ(rendered.exitCode, 1);
  EXPECT_NE(rendered.err.find("map_5: not a stored map"), std::string::npos) << rendered.err;
  // A render that fails must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(path("five.bin")));
  // List goes by the keys and still shows 5, whose value is no map. The minus sign sorts before
  // the digits, so the negative number comes first.
  EXPECT_EQ(host({"list"}).out, number + "\n5\n") << "listed in key order";
  EXPECT_EQ(host({"render", number, path("ok.bin")}).exitCode, 0);
}

TEST_F(HostProgramTest, GalleryShowsEveryMapInABrowser) {
  std::string added = host({"add", picture(), picture(), picture()}).out;
  std::vector<std::string> numbers;
  // Cuts the output at each newline: "-4\n-7\n" gives "-4" from 0 to 2, then "-7" from 3 to 5.
  for (std::size_t start = 0, end; (end = added.find('\n', start)) != std::string::npos;
       start = end + 1) {
    numbers.push_back(added.substr(start, end - start));
  }
  // The same picture added three times makes three maps, not one.
  ASSERT_EQ(numbers.size(), 3u);
  std::string site = path("site");
  ASSERT_EQ(host({"gallery", site}).exitCode, 0);

  std::string browser = vellum::testing::chromiumPath();
  ASSERT_FALSE(browser.empty()) << "chromium is not installed (scripts/install-deps installs it)";
  // The page has no script of its own; this copy adds one that reports loaded pictures.
  std::string page = readFile(site + "/index.html");
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos) << "nothing is fetched from elsewhere";
  // onload fires after the pictures have loaded or failed. A failed one has a naturalWidth of 0
  // and is not counted; 384 is three times the 128 pixels of a map's side.
  page.insert(page.find("</body>"),
              "<script>window.onload = () => { document.title = 'loaded ' + "
              "[...document.images].filter(i => i.complete && i.naturalWidth === 384).length; };"
              "</script>");
  // The copy lies beside index.html so that relative picture links still lead to the same files.
  writeFile(site + "/check.html", page);
  ProcessResult dom = vellum::testing::dumpDomInChromium(browser, site + "/check.html");
  EXPECT_NE(dom.out.find("<title>loaded 3</title>"), std::string::npos) << dom.out << dom.err;
  for (const std::string& number : numbers) {
    EXPECT_NE(dom.out.find("<figcaption>Map " + number + "</figcaption>"), std::string::npos);
  }
}

}  // namespace
