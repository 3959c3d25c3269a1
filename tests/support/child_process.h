#pragma once

#include <string>
#include <vector>

namespace vellum::testing {

// What a finished child process left.
struct ProcessResult {
  int exitCode = -1;  // the exit status, or -1 when it did not exit normally
  std::string out;    // everything it wrote to standard output
  std::string err;    // everything it wrote to standard error
};

// Runs argv[0] (a path) with argv, feeding input on its standard input, and waits for it.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {});

}  // namespace vellum::testing
