/*
 * Ranks the possible outcomes of a command so that two can be merged into one, by a rank kept
 * apart from the exit codes, and reports refused arguments.
 */
#include "exit_status.h"

#include <ostream>

namespace vellum::hostapp {
namespace {
int precedence(ExitStatus status) {
  switch (status) {
    case ExitStatus::kDone:
      return 0;
    case ExitStatus::kErrorValue:
      return 1;
    case ExitStatus::kFailed:
      return 2;
    case ExitStatus::kRaised:
      return 3;
    case ExitStatus::kBadUsage:
      return 4;
    case ExitStatus::kPartial:
      return 5;
    case ExitStatus::kStopped:
      return 6;
  }
  // Only a value outside the enumerators gets here; it ranks with bad usage.
  return 4;
}
}  // namespace

// A tie keeps a. For kFailed and kErrorValue the ranks 2 and 1 decide, so kFailed wins although
// its code is the lower.
ExitStatus worse(ExitStatus a, ExitStatus b) { return precedence(b) > precedence(a) ? b : a; }

ExitStatus badUsage(std::ostream& messages, const std::string& text) {
  messages << text << '\n';
  return ExitStatus::kBadUsage;
}

}  // namespace vellum::hostapp
