/*
 * Builds vellum-host command lines, runs them to their end through runProcess(), and checks the
 * answers with gtest expectations, which record a failure and let the test go on.
 */
#include "host_runs.h"

#include <regex>

namespace vellum::testing {

std::vector<std::string> HostProgram::commandLine(const std::string& world,
                                                  const std::vector<std::string>& args) const {
  std::vector<std::string> argv{program, "--world", world};
  // The options go before args because args begins with the command.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ProcessResult HostProgram::run(const std::string& world, const std::vector<std::string>& args,
                               const std::string& input) const {
  return runProcess(commandLine(world, args), input);
}

void makeEmptyWorld(const std::string& program, const std::string& world) {
  ProcessResult made = runProcess({program, "--world", world, "console"});
  EXPECT_EQ(made.exitCode, 0) << made.err;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  // Each search starts just past the last newline: "a\n\nb" gives "a" and "", and "b" is dropped.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  return result;
}

void expectAnswer(const ProcessResult& result, const HostCase& test) {
  // regex_match must cover the whole output, its final newline included.
  EXPECT_TRUE(std::regex_match(result.out, std::regex(test.out))) << result.out;
  EXPECT_EQ(result.exitCode, test.exitCode) << result.err;
  // An empty errPart is found at position 0, so it accepts everything.
  EXPECT_NE(result.err.find(test.errPart), std::string::npos) << result.err;
}

}  // namespace vellum::testing
