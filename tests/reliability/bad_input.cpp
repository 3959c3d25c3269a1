/*
 * Builds a temporary folder of good and bad inputs with an empty world beside them, and runs
 * vellum-host on that world as a separate process. Tests name inputs by @ tokens; host turns them
 * into paths through expand, then returns the process's exit status and output. The folder, its
 * world and out.bin are shared by all runs within one test, so what an earlier run stored or
 * rendered is still there for the next.
 */
#include "bad_input.h"
#include "host_runs.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>

#include "face_checks.h"

namespace vellum::testing {

namespace fs = std::filesystem;

BadInputTest::BadInputTest() {
  writeFile(path("pic.bin"), patternedPixelFile(7));
  writeFile(path("empty.bin"), "");
  writeFile(path("six.bin"), "\x11\x22\x33\x44\x55\x66");
  writeFile(path("long.bin"), patternedPixelFile(8) + std::string(1000, '\x5A'));
  writeFile(path("junk.bin"), "this is not a map record");
  fs::create_directory(path("folder.bin"));
  // EXPECT, because gtest's ASSERT macros cannot be used in a constructor.
  EXPECT_EQ(::mkfifo(path("fifo.bin").c_str(), 0600), 0);
  fs::create_symlink(path("nowhere.bin"), path("dangling.bin"));
  fs::create_symlink(path("pic.bin"), path("link.bin"));
  writeFile(path("plain-file"), "a file where a folder should be");
  makeEmptyWorld(VELLUM_HOST, world());
}

std::string BadInputTest::expand(const std::string& text) const {
  static const std::map<std::string, std::string> kNames = {
      {"@PIC", "pic.bin"},         {"@EMPTY", "empty.bin"},       {"@SIX", "six.bin"},
      {"@LONG", "long.bin"},       {"@JUNK", "junk.bin"},         {"@DIR", "folder.bin"},
      {"@FIFO", "fifo.bin"},       {"@DANGLING", "dangling.bin"}, {"@LINK", "link.bin"},
      {"@MISSING", "missing.bin"}, {"@OUT", "out.bin"},           {"@FILE", "plain-file"}};
  std::string result = text;
  for (const auto& [token, name] : kNames) {
    // The search restarts at the beginning after each replacement, so it ends only if the folder's
    // path contains no token. No token may be a prefix of another, or the shorter one would be
    // replaced inside the longer.
    for (std::size_t at; (at = result.find(token)) != std::string::npos;) {
      result.replace(at, token.size(), path(name));
    }
  }
  return result;
}

ProcessResult BadInputTest::host(const std::vector<std::string>& args, const std::string& input,
                                 const std::string& worldDir) {
  std::vector<std::string> expanded;
  expanded.reserve(args.size());
  for (const auto& arg : args) expanded.push_back(expand(arg));
  return HostProgram{VELLUM_HOST, {"--mods", VELLUM_MODS_DIR}}.run(
      worldDir.empty() ? world() : expand(worldDir), expanded, input);
}

void BadInputTest::expectWorldStillWorks() {
  ProcessResult added = host({"add", "@PIC"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  ASSERT_TRUE(std::regex_match(added.out, std::regex("-[0-9]+\n"))) << added.out;
  // Drops the newline, so "-123\n" is passed on as -123.
  ProcessResult rendered = host({"render", added.out.substr(0, added.out.size() - 1), "@OUT"});
  ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
  EXPECT_EQ(faceDifference(readFile(path("out.bin")), patternedPixelFile(7)), "");
}

}  // namespace vellum::testing
