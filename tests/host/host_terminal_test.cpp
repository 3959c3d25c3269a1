// vellum-host's console on a real terminal: started in a detached tmux session, as a person at a
// terminal would run it, it shows its prompt, answers help and ends on quit. Skipped where tmux
// is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "host_runs.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::makeEmptyWorld;
using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runProcess;
using vellum::testing::TemporaryFolder;

constexpr const char* kTmux = "/usr/bin/tmux";

// A tmux server of this test's own (its socket named after the process), killed at the end.
class TmuxConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kTmux)) GTEST_SKIP() << "tmux is not installed";
    makeEmptyWorld(VELLUM_HOST, (folder_ / "world").string());
  }

  void TearDown() override {
    if (std::filesystem::exists(kTmux)) runProcess({kTmux, "-L", socket_, "kill-server"});
  }

  ProcessResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {kTmux, "-L", socket_});
    return runProcess(args);
  }

  // The pane's text, wrapped lines joined; empty once the session is gone.
  std::string screen() { return tmux({"capture-pane", "-p", "-J", "-t", "console"}).out; }

  // Waits up to a few seconds for text to show on the pane.
  bool shows(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string socket_ = "vellum-console-test-" + std::to_string(::getpid());
  TemporaryFolder folder_;
};

TEST_F(TmuxConsoleTest, PromptsAnswersHelpAndQuits) {
  const std::string status = (folder_ / "status").string();
  // The console's exit status is written once it ends, as the session ends with it.
  const std::string command = "'" + std::string(VELLUM_HOST) + "' --world '" +
                              (folder_ / "world").string() + "' console; echo $? > '" + status +
                              ".part' && mv '" + status + ".part' '" + status + "'";
  ProcessResult started = tmux(
      {"new-session", "-d", "-s", "console", "-x", "200", "-y", "50", "/bin/sh", "-c", command});
  ASSERT_EQ(started.exitCode, 0) << started.err;

  ASSERT_TRUE(shows("vellum-host> ")) << screen();
  tmux({"send-keys", "-t", "console", "help", "Enter"});
  EXPECT_TRUE(shows("quit or exit ends")) << screen();
  EXPECT_TRUE(shows("gallery")) << screen();
  tmux({"send-keys", "-t", "console", "quit", "Enter"});

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(status) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(status)) << "the console did not end on quit:\n" << screen();
  EXPECT_EQ(readFile(status), "0\n");
}

}  // namespace
