// vellum-host against input built to exhaust it: values nested without end, values that never
// end, outputs that cannot be written, and many clients. Each answers clearly and bounded, and a
// console goes on with its next line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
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
using vellum::testing::expectAnswer;
using vellum::testing::HostCase;
using vellum::testing::HostProgram;
using vellum::testing::patternedPixelFile;
using vellum::testing::ProcessResult;
using vellum::testing::runProcess;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

// A JSON array nested depth levels deep.
std::string nestedArray(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The largest value db put takes, as doc/host.md states it.
constexpr std::uintmax_t kMaxValueBytes = 64u << 20;

class HostLimitsTest : public ::testing::Test {
 protected:
  HostLimitsTest() {
    writeFile(path("pic.bin"), patternedPixelFile(7));
    writeFile(path("value"), "stored value");
    std::filesystem::create_directory(path("folder"));
    mkfifo(path("fifo").c_str(), 0600);
    writeFile(path("not-a-folder"), "");
    writeFile(path("huge"), "");
    std::filesystem::resize_file(path("huge"), kMaxValueBytes + 1);  // sparse: costs no disk
    writeFile(path("largest"), "");
    std::filesystem::resize_file(path("largest"), kMaxValueBytes);
  }

  // vellum-host on this test's world with args; input goes to its standard input.
  ProcessResult host(const std::vector<std::string>& args, const std::string& input = {}) {
    return HostProgram{VELLUM_HOST}.run(path("world"), args, input);
  }

  // script run by /bin/sh with "$0" the host program, "$1" the world and "$2" the pixel file.
  ProcessResult shell(const std::string& script) {
    return runProcess({"/bin/sh", "-c", script, VELLUM_HOST, path("world"), path("pic.bin")});
  }

  // name within this test's folder; "PIC", "VALUE" etc. in a case stand for these.
  [[nodiscard]] std::string path(const std::string& name) const {
    return (folder_.path() / name).string();
  }

  // args with every placeholder replaced by its path.
  [[nodiscard]] std::vector<std::string> resolved(const std::vector<std::string>& args) const {
    std::vector<std::string> result;
    for (const std::string& arg : args) {
      if (arg == "PIC") {
        result.push_back(path("pic.bin"));
      } else if (arg == "VALUE" || arg == "FIFO" || arg == "FOLDER" || arg == "HUGE" ||
                 arg == "LARGEST" || arg == "NOT_A_FOLDER") {
        std::string name = arg == "VALUE"     ? "value"
                           : arg == "FIFO"    ? "fifo"
                           : arg == "FOLDER"  ? "folder"
                           : arg == "HUGE"    ? "huge"
                           : arg == "LARGEST" ? "largest"
                                              : "not-a-folder";
        result.push_back(path(name));
      } else if (arg == "DEEP_30000") {
        result.push_back(nestedArray(30000));
      } else if (arg == "DEEP_256") {
        result.push_back(nestedArray(256));
      } else if (arg == "DEEP_257") {
        result.push_back(nestedArray(257));
      } else {
        result.push_back(arg);
      }
    }
    return result;
  }

  TemporaryFolder folder_;
};

// Each row's standard output is a plain text, which matches only itself.
class HostLimitCaseTest : public HostLimitsTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostLimitCaseTest, EndsClearlyAndBounded) {
  expectAnswer(host(resolved(GetParam().args)), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HostLimitCaseTest,
    ::testing::Values(
        HostCase{"CallNested30000",
                 {"call", remote::kNamespace, remote::kAddMap.name, "DEEP_30000"},
                 "",
                 2,
                 "nested deeper than 256 levels"},
        HostCase{"CallNested257",
                 {"call", remote::kNamespace, remote::kAddMap.name, "DEEP_257"},
                 "",
                 2,
                 "nested deeper than 256 levels"},
        // At the limit the value is read and reaches the function, which takes no array.
        HostCase{"CallNested256",
                 {"call", remote::kNamespace, remote::kDelMap.name, "DEEP_256"},
                 "",
                 3,
                 "bad_variant_access"},
        HostCase{"CallBracketsInAString",
                 {"call", remote::kNamespace, remote::kAddMap.name,
                  "\"" + std::string(1000, '[') + "\""},
                 "-1\n",
                 4,
                 ""},
        HostCase{"PutEndlessDevice",
                 {"db", "put", "K", "/dev/zero"},
                 "",
                 1,
                 "/dev/zero is not a regular file"},
        HostCase{"PutFifo", {"db", "put", "K", "FIFO"}, "", 1, "fifo is not a regular file"},
        HostCase{"PutFolder", {"db", "put", "K", "FOLDER"}, "", 1, "folder is not a regular file"},
        HostCase{"PutMissing", {"db", "put", "K", "MISSING"}, "", 1, "cannot read MISSING"},
        HostCase{"PutOverLimit", {"db", "put", "K", "HUGE"}, "", 1, "larger than 67108864 bytes"},
        HostCase{"PutAtLimit", {"db", "put", "K", "LARGEST"}, "", 0, ""},
        HostCase{"InboxNotWritable",
                 {"--inbox", "NOT_A_FOLDER", "set", "PIC", "5"},
                 "5\n",
                 1,
                 "inbox: cannot write"},
        HostCase{"ClientsOverLimit", {"--clients", "1001", "list"}, "", 2, "--clients"}),
    caseName<HostCase>);

TEST_F(HostLimitsTest, EndlessStandardInputIsRefusedAtTheLimit) {
  ProcessResult result = shell("exec \"$0\" --world \"$1\" db put K < /dev/zero");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("standard input is larger than 67108864 bytes"), std::string::npos)
      << result.err;
  EXPECT_EQ(host({"db", "keys", "K"}).out, "") << "nothing was stored";
}

TEST_F(HostLimitsTest, PutFromStandardInputStoresItOutsideTheConsole) {
  ASSERT_EQ(host({"db", "put", "K"}, "piped value").exitCode, 0);
  EXPECT_EQ(host({"db", "get", "K"}).out, "piped value");
}

// A console line that would overrun the program, then lines that must still run.
struct ConsoleCase {
  const char* name;
  std::string badLine;
  const char* errPart;
};

class HostConsoleLimitTest : public HostLimitsTest,
                             public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(HostConsoleLimitTest, AnswersTheLineAndGoesOn) {
  std::string input = GetParam().badLine + "\n" + "db put after " + path("value") + "\n" +
                      "db get after\n" + "set " + path("pic.bin") + " 9\n" + "list\n";
  ProcessResult result = host({"console"}, input);
  EXPECT_EQ(result.out, "stored value9\n9\n") << result.err;
  EXPECT_NE(result.err.find(GetParam().errPart), std::string::npos) << result.err;
  EXPECT_EQ(result.exitCode, 5) << "the worst line was bad usage, after a map was stored";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HostConsoleLimitTest,
    ::testing::Values(ConsoleCase{"Nested100000", "call Vellum addMap " + nestedArray(100000),
                                  "nested deeper than 256 levels"},
                      ConsoleCase{"PutWithoutFile", "db put K",
                                  "db put: needs KEY FILE in the console"},
                      ConsoleCase{"PutWithoutFileInCategory", "db put --category 0 K",
                                  "db put: needs KEY FILE in the console"}),
    caseName<ConsoleCase>);

TEST_F(HostLimitsTest, ConsoleReportsEachFailedInboxWriteAndGoesOn) {
  ProcessResult result =
      host({"--inbox", path("not-a-folder"), "console"}, "set " + path("pic.bin") + " 3\nlist\n");
  EXPECT_EQ(result.out, "3\n3\n");
  EXPECT_NE(result.err.find("inbox: cannot write"), std::string::npos) << result.err;
  EXPECT_EQ(result.exitCode, 1);
}

// A thousand clients each receiving 40 faces: the faces they keep are shared, so the process
// stays far below what a copy per client would take (1,000 × 40 × 64 KiB, 2.6 GB).
TEST_F(HostLimitsTest, ThousandClientsStayWithinBoundedMemory) {
  std::string script =
      "for i in $(seq 40); do echo \"add $2\"; done | \"$0\" --world \"$1\" --clients 1000 console";
  ProcessResult run = shell(script);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(run.out);
  int maps = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line != "-1" && line != "-2" && !line.empty()) << "not a new map: " << line;
    ++maps;
  }
  EXPECT_EQ(maps, 40);
  // This test's process has no other children: their peak is the host's.
  rusage children{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 1024L * 1024) << "peak resident KiB";
}

// The commands without pictures must start without libvips's tree of libraries; only the picture
// library, opened when a picture is written, links it.
TEST_F(HostLimitsTest, ProgramDoesNotLinkThePictureLibraries) {
  ProcessResult linked = shell("LD_TRACE_LOADED_OBJECTS=1 exec \"$0\"");
  ASSERT_EQ(linked.exitCode, 0) << linked.err;
  EXPECT_NE(linked.out.find("libvellum_server"), std::string::npos) << linked.out;
  EXPECT_EQ(linked.out.find("libvips"), std::string::npos) << linked.out;
}

}  // namespace
