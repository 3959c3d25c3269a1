#pragma once

#include <iosfwd>
#include <string>

namespace vellum::hostapp {

// Exit statuses of vellum-host, in rising order of precedence when several apply.
enum class ExitStatus : int {
  kDone = 0,
  kErrorValue = 4,  // a remote call answered an error value (-1, -2 or false)
  kFailed = 1,      // anything else went wrong: world in use, output not writable, ...
  kRaised = 3,      // a remote call raised an exception
  kBadUsage = 2,
  // Bad usage met after the run had changed the world (a later poster refused, a console line
  // after others that stored maps): what was stored stays; 2 alone promises nothing was.
  kPartial = 5,
  // A stop signal cut a run short after the call under way; the process exits with 128 + the
  // signal's number.
  kStopped = 128,
};

// The status that wins when a command ends with both a and b.
ExitStatus worse(ExitStatus a, ExitStatus b);

// Writes text and a newline to messages and answers kBadUsage: how a command refuses its words.
ExitStatus badUsage(std::ostream& messages, const std::string& text);

}  // namespace vellum::hostapp
