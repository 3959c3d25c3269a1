// runProcess against programs whose output outgrows a pipe before they have read their input:
// it must feed and drain at once, never wait on one while the child waits on the other.
#include "child_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vellum::testing::ProcessResult;
using vellum::testing::runProcess;

TEST(RunProcessTest, InputAndOutputLargerThanAPipeFlowBothWays) {
  std::string input;
  for (int i = 0; input.size() < (std::size_t{4} << 20); ++i) input += std::to_string(i) + '\n';
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string expectedOut;
  };
  const Case cases[] = {
      {"output to standard output", {"/bin/cat"}, input},
      {"output to standard error", {"/bin/sh", "-c", "cat >&2"}, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ProcessResult result = runProcess(test.argv, input);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.size(), test.expectedOut.size());
    EXPECT_TRUE(result.out == test.expectedOut);
    EXPECT_EQ(result.out.size() + result.err.size(), input.size());
  }
}

TEST(RunProcessTest, AChildThatStopsReadingEarlyEndsTheRun) {
  ProcessResult result = runProcess({"/bin/sh", "-c", "head -c 10"}, std::string(1 << 20, 'x'));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::string(10, 'x'));
}

}  // namespace
