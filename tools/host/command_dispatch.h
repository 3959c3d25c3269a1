#pragma once

#include <iosfwd>

#include "command.h"

namespace vellum::hostapp {

// Runs command on session: results to out, one per line, messages to messages. A command name
// the host does not know is bad usage, with the closest known name suggested. A face the inbox
// failed to write meanwhile makes the status at least kFailed.
ExitStatus runCommand(const Command& command, HostSession& session, std::ostream& out,
                      std::ostream& messages);

}  // namespace vellum::hostapp
