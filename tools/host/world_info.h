#pragma once

#include <iosfwd>

#include "command.h"

namespace vellum::hostapp {

// info: what the session's world is, one "name: value" line each: its folder, how its tables are
// compressed, how many maps it stores, the start count its level.dat holds for the next start,
// and whether it was of the earlier key layout (brought to plain keys as it opened).
ExitStatus runInfo(const Command& command, HostSession& session, std::ostream& out,
                   std::ostream& messages);

}  // namespace vellum::hostapp
