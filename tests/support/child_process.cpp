#include "child_process.h"

namespace vellum::testing {

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input) {
  Child child(argv);
  child.feedAll(input);
  ProcessResult result;
  result.exitCode = child.finish();
  result.out = child.out();
  result.err = child.err();
  return result;
}

}  // namespace vellum::testing
