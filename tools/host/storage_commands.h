#pragma once

#include <iosfwd>

#include "command.h"

namespace vellum::hostapp {

// db keys [PREFIX] | db get KEY | db put KEY [FILE] | db del KEY on the storage's plain keys,
// passing command.category (which does not change which key is meant).
ExitStatus runDb(const Command& command, HostSession& session, std::ostream& out,
                 std::ostream& messages);

}  // namespace vellum::hostapp
