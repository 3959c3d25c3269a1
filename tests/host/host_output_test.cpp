// Where vellum-host's answers and outputs go: every answer reaches its reader as soon as its map
// is stored, a stop signal finishes the call under way and prints its answer, an answer that
// cannot be written stops the run before another map is made (and takes back the map whose
// number was lost), and outputs that are not regular files are written to, never replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "host_runs.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::caseName;
using vellum::testing::HostProgram;
using vellum::testing::makeEmptyWorld;
using vellum::testing::patternedPixelFile;
using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runProcess;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

constexpr int kFiles = 500;

class HostOutputTest : public ::testing::Test {
 protected:
  HostOutputTest() {
    writeFile(path("pic.bin"), patternedPixelFile(9));
    std::filesystem::create_directory(path("pics"));
    for (int i = 0; i < kFiles; ++i) {
      std::filesystem::create_hard_link(path("pic.bin"),
                                        path("pics/" + std::to_string(i) + ".bin"));
    }
    makeEmptyWorld(VELLUM_HOST, path("world"));
  }

  [[nodiscard]] std::string path(const std::string& name) const {
    return (folder_.path() / name).string();
  }

  ProcessResult host(const std::vector<std::string>& args) {
    return HostProgram{VELLUM_HOST}.run(path("world"), args);
  }

  // script run by /bin/sh with "$0" the program, "$1" the world, "$2" the pixel file.
  ProcessResult shell(const std::string& script) {
    return runProcess({"/bin/sh", "-c", script, VELLUM_HOST, path("world"), path("pic.bin")});
  }

  [[nodiscard]] std::vector<std::string> addAll() const {
    std::vector<std::string> argv{VELLUM_HOST, "--world", path("world"), "add"};
    for (int i = 0; i < kFiles; ++i) argv.push_back(path("pics/" + std::to_string(i) + ".bin"));
    return argv;
  }

  // The stored maps' numbers, sorted as text.
  std::vector<std::string> stored() {
    ProcessResult listed = host({"list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    return sortedLines(listed.out);
  }

  static std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  TemporaryFolder folder_;
};

// Starts argv with its standard output on outFd and standard error on errFd (and its standard
// input on inFd, when given).
pid_t spawn(const std::vector<std::string>& argv, int outFd, int errFd, int inFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inFd >= 0) posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every line is a whole map number.
void expectWholeNumbers(const std::vector<std::string>& lines) {
  static const std::regex kNumber("-?[0-9]+");
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, kNumber)) << "torn line: " << line;
  }
}

struct StopSignal {
  int signal;
  const char* name;
  int exitCode;
};

// Several runs of add over 500 files with standard output on a file, each stopped by a signal a
// random moment after its first answer: the file holds exactly the stored maps' numbers.
TEST_F(HostOutputTest, StopSignalLeavesNoMapWhoseNumberWasNotWrittenToAFile) {
  std::mt19937 random(std::random_device{}());
  const StopSignal signals[] = {
      {SIGINT, "SIGINT", 130}, {SIGTERM, "SIGTERM", 143}, {SIGHUP, "SIGHUP", 129}};
  int stoppedRuns = 0;
  for (int run = 0; run < 6; ++run) {
    std::filesystem::remove_all(path("world"));
    const StopSignal stop = signals[run % 3];
    const int out = ::open(path("numbers.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = spawn(addAll(), out, err);
    ::close(out);
    ::close(err);
    ASSERT_GT(pid, 0);
    while (std::filesystem::file_size(path("numbers.txt")) == 0 && kill(pid, 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 100000));
    kill(pid, stop.signal);
    const int exitCode = waitForExit(pid);
    const std::string messages = readFile(path("err.txt"));
    const std::vector<std::string> printed = sortedLines(readFile(path("numbers.txt")));
    expectWholeNumbers(printed);
    EXPECT_EQ(printed, stored()) << "run " << run;
    if (exitCode == 0) continue;  // all done before the signal came
    ++stoppedRuns;
    EXPECT_EQ(exitCode, stop.exitCode) << messages;
    EXPECT_NE(messages.find(std::string("add: stopped by ") + stop.name + " after " +
                            std::to_string(printed.size()) + " of 500 files added"),
              std::string::npos)
        << messages;
  }
  EXPECT_GT(stoppedRuns, 0) << "no run was stopped part way";
}

// The same with standard output on a pipe, read by this test.
TEST_F(HostOutputTest, StopSignalLeavesNoMapWhoseNumberWasNotWrittenToAPipe) {
  std::mt19937 random(std::random_device{}());
  for (int run = 0; run < 3; ++run) {
    std::filesystem::remove_all(path("world"));
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int err = ::open(path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = spawn(addAll(), pipeEnds[1], err);
    ::close(pipeEnds[1]);
    ::close(err);
    ASSERT_GT(pid, 0);
    std::string printed;
    char buffer[4096];
    bool signalled = false;
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
      printed.append(buffer, static_cast<std::size_t>(got));
      if (!signalled) {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 50000));
        kill(pid, SIGINT);
        signalled = true;
      }
    }
    ::close(pipeEnds[0]);
    const int exitCode = waitForExit(pid);
    EXPECT_TRUE(exitCode == 130 || exitCode == 0) << readFile(path("err.txt"));
    const std::vector<std::string> lines = sortedLines(printed);
    expectWholeNumbers(lines);
    EXPECT_EQ(lines, stored()) << "run " << run;
  }
}

// How many runs the pipeline stop test makes: a few by default, more with
// VELLUM_PIPELINE_STOP_RUNS (30 when trying it by hand).
int pipelineStopRuns() {
  const char* text = std::getenv("VELLUM_PIPELINE_STOP_RUNS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 4;
}

// The numbers standard error names as stored maps ("map N, made from F, is stored; ...").
std::set<std::string> namedAsStored(const std::string& messages) {
  static const std::regex kNamed("map (-?[0-9]+), made from [^\n]*, is stored;");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(messages.begin(), messages.end(), kNamed);
       it != std::sregex_iterator(); ++it) {
    named.insert((*it)[1].str());
  }
  return named;
}

// Ctrl-C of a whole pipeline, add | tee FILE: the signal reaches tee as well, which dies with
// numbers still in the pipe. Every stored map is in FILE or named on standard error, and every
// map named there is stored.
TEST_F(HostOutputTest, StopOfTheWholePipelineLeavesEveryStoredMapFindable) {
  std::mt19937 random(std::random_device{}());
  std::vector<std::string> argv = addAll();
  argv.insert(argv.begin(),
              {"/bin/sh", "-c", "\"$0\" \"$@\" 2>\"$TEST_ERR\" | tee \"$TEST_OUT\" >/dev/null"});
  ::setenv("TEST_ERR", path("err.txt").c_str(), 1);
  ::setenv("TEST_OUT", path("numbers.txt").c_str(), 1);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  int stoppedRuns = 0;
  for (int run = 0; run < pipelineStopRuns(); ++run) {
    std::filesystem::remove_all(path("world"));
    writeFile(path("numbers.txt"), "");
    // A process group of its own, with SIGINT as a terminal's Ctrl-C finds it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &interrupt);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, args[0], nullptr, &attributes, args.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    while (std::filesystem::file_size(path("numbers.txt")) == 0 && kill(pid, 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 100000));
    kill(-pid, SIGINT);
    waitForExit(pid);
    const std::string messages = readFile(path("err.txt"));
    const std::vector<std::string> printed = sortedLines(readFile(path("numbers.txt")));
    std::set<std::string> known(printed.begin(), printed.end());
    const std::set<std::string> named = namedAsStored(messages);
    known.insert(named.begin(), named.end());
    const std::vector<std::string> maps = stored();
    for (const std::string& map : maps) {
      EXPECT_TRUE(known.contains(map)) << "run " << run << ": map " << map << " is lost\n"
                                       << messages;
    }
    for (const std::string& map : named) {
      EXPECT_TRUE(std::binary_search(maps.begin(), maps.end(), map))
          << "run " << run << ": map " << map << " is named but not stored\n"
          << messages;
    }
    if (maps.size() < kFiles) ++stoppedRuns;
  }
  ::unsetenv("TEST_ERR");
  ::unsetenv("TEST_OUT");
  EXPECT_GT(stoppedRuns, 0) << "no run was stopped part way";
}

// Outputs whose writes fail: the run stops at once with status 1 and says why, and no map is
// left whose number was not written.
struct FailedOutputCase {
  const char* name;
  const char* script;  // run by sh: "$0" the program, "$1" the world, "$2" a pixel file
  const char* message;
};

class FailedOutputTest : public HostOutputTest,
                         public ::testing::WithParamInterface<FailedOutputCase> {};

TEST_P(FailedOutputTest, StopsAtOnceAndLeavesNoUnprintedMap) {
  ProcessResult result = shell(GetParam().script);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  EXPECT_EQ(stored(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FailedOutputTest,
    ::testing::Values(
        FailedOutputCase{"FullDevice", "exec \"$0\" --world \"$1\" add \"$2\" \"$2\" > /dev/full",
                         "add: cannot write to standard output: No space left on device; map "},
        FailedOutputCase{"ClosedStandardOutput", "exec \"$0\" --world \"$1\" add \"$2\" >&-",
                         "add: cannot write to standard output: Bad file descriptor"},
        FailedOutputCase{"DelToFullDevice",
                         "\"$0\" --world \"$1\" set \"$2\" 3 > /dev/null && "
                         "exec \"$0\" --world \"$1\" del 3 3 > /dev/full",
                         "del: cannot write to standard output: No space left on device; 1 of 2 "
                         "maps deleted"},
        FailedOutputCase{"SetToFullDevice",
                         "exec \"$0\" --world \"$1\" --no-level set \"$2\" 3 > /dev/full",
                         "set: cannot write to standard output"}),
    caseName<FailedOutputCase>);

TEST_F(HostOutputTest, ClosedPipeStopsTheRunAndTheMapsStoredAreTheOnesWritten) {
  // head takes three numbers and goes; the pipe's buffer may have taken some more before that.
  std::vector<std::string> argv = addAll();
  std::string script = "\"$0\" \"$@\" | head -n 3 > /dev/null; echo \"${PIPESTATUS[0]}\"";
  argv.insert(argv.begin(), {"/bin/bash", "-c", script});
  ProcessResult run = runProcess(argv);
  EXPECT_EQ(run.out, "1\n") << run.err;
  std::smatch done;
  ASSERT_TRUE(std::regex_search(run.err, done,
                                std::regex("Broken pipe; map -?[0-9]+, made from [^,]+, is deleted "
                                           "again; ([0-9]+) of 500 files added")))
      << run.err;
  EXPECT_EQ(stored().size(), std::stoul(done[1].str()));
}

TEST_F(HostOutputTest, DbGetToAFullDeviceFails) {
  writeFile(path("value"), "precious");
  ASSERT_EQ(host({"db", "put", "K", path("value")}).exitCode, 0);
  ProcessResult result =
      shell("\"$0\" --world \"$1\" db get K > /dev/full && \"$0\" --world \"$1\" db del K");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("db get: cannot write to standard output: No space left on device"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(host({"db", "get", "K"}).out, "precious");
}

// Outputs of render that are not regular files keep what they are.
TEST_F(HostOutputTest, RenderWritesIntoPipesAndDevicesAndFollowsLinks) {
  ASSERT_EQ(host({"set", path("pic.bin"), "4"}).exitCode, 0);

  ProcessResult full = host({"render", "4", "/dev/full"});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find("render: cannot write /dev/full: No space left on device"),
            std::string::npos)
      << full.err;
  struct stat device {};
  ASSERT_EQ(::stat("/dev/full", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));

  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  ProcessResult fromFifo =
      shell("cat \"$1/../fifo\" & \"$0\" --world \"$1\" render 4 \"$1/../fifo\"; wait");
  EXPECT_EQ(fromFifo.exitCode, 0) << fromFifo.err;
  EXPECT_EQ(fromFifo.out, patternedPixelFile(9));
  struct stat fifo {};
  ASSERT_EQ(::lstat(path("fifo").c_str(), &fifo), 0);
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));

  ProcessResult toStandardOutput = host({"render", "4", "-"});
  EXPECT_EQ(toStandardOutput.out, patternedPixelFile(9));

  // The names of the program's own descriptors are those descriptors, written as they are open:
  // a pipe, or a file at its offset (after what the shell wrote there first), never replaced.
  for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
    ProcessResult named = host({"render", "4", name});
    EXPECT_EQ(named.exitCode, 0) << name << ": " << named.err;
    EXPECT_TRUE(named.out == patternedPixelFile(9)) << name;
  }
  ProcessResult toError = host({"render", "4", "/dev/stderr"});
  EXPECT_EQ(toError.exitCode, 0);
  EXPECT_TRUE(toError.err == patternedPixelFile(9));
  ProcessResult afterText =
      shell("{ echo first; \"$0\" --world \"$1\" render 4 /dev/stdout; } > \"$1/../text\"");
  EXPECT_EQ(afterText.exitCode, 0) << afterText.err;
  EXPECT_TRUE(readFile(path("text")) == "first\n" + patternedPixelFile(9));

  // A link to something other than a regular file is refused; a link to a file is followed.
  std::filesystem::create_symlink("/proc/self/fd/1", path("to-output"));
  ProcessResult linked = host({"render", "4", path("to-output")});
  EXPECT_EQ(linked.exitCode, 1);
  EXPECT_NE(linked.err.find("is a symbolic link to"), std::string::npos) << linked.err;
  EXPECT_EQ(std::filesystem::read_symlink(path("to-output")), "/proc/self/fd/1");
  std::filesystem::create_symlink(path("target.bin"), path("to-file"));
  writeFile(path("target.bin"), "old");
  ASSERT_EQ(host({"render", "4", path("to-file")}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(path("to-file")));
  EXPECT_EQ(readFile(path("target.bin")), patternedPixelFile(9));

  ProcessResult folder = host({"render", "4", folder_.path().string()});
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_NE(folder.err.find("it is a folder, which is never replaced"), std::string::npos);
}

TEST_F(HostOutputTest, ConsoleWaitingForInputStopsAtOnceOnASignal) {
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const int out = ::open(path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = spawn({VELLUM_HOST, "--world", path("world"), "console"}, out, err, input[0]);
  ::close(out);
  ::close(err);
  ::close(input[0]);
  ASSERT_GT(pid, 0);
  const std::string line = "set " + path("pic.bin") + " 3\n";
  ASSERT_EQ(::write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  while (std::filesystem::file_size(path("out.txt")) == 0 && kill(pid, 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The answer is out, but the line may still be finishing: wait until the console blocks
  // reading its next line (the kernel names that wait in wchan), for at most 5 s.
  const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  for (int waited = 0; waited < 5000 && readFile(wchan).find("pipe_read") == std::string::npos;
       ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The console now waits for its next line, its input still open.
  kill(pid, SIGTERM);
  EXPECT_EQ(waitForExit(pid), 143);
  ::close(input[1]);
  EXPECT_EQ(readFile(path("out.txt")), "3\n");
  EXPECT_NE(readFile(path("err.txt")).find("stopped by SIGTERM while waiting for input"),
            std::string::npos)
      << readFile(path("err.txt"));
  EXPECT_EQ(stored(), std::vector<std::string>{"3"});
}

}  // namespace
