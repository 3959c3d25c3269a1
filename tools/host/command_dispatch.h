#pragma once

#include <iosfwd>

#include "command.h"

namespace vellum::hostapp {

// Runs command on session by its entry in commandTable(): results to out, one per line,
// messages to messages. A name with no entry, or console's, is bad usage, with the closest name
// a console line may give suggested. A face the inbox
// failed to write meanwhile makes the status at least kFailed.
ExitStatus runCommand(const Command& command, HostSession& session, std::ostream& out,
                      std::ostream& messages);

}  // namespace vellum::hostapp
