#pragma once

#include <filesystem>
#include <iosfwd>

#include "command.h"
#include "exit_status.h"

namespace vellum::hostapp {

// repair: rebuilds the database of the world folder worldDir from what its tables and logs
// still hold (for a world that does not open because it is damaged or lost its CURRENT file),
// then prints how many map records it holds. Runs without a server: the world must not be open.
ExitStatus runRepair(const std::filesystem::path& worldDir, std::ostream& out,
                     std::ostream& messages);

// repair within a running session (a console line): takes no arguments; closes the session's
// world, runs runRepair on it and opens it again (HostSession::withWorldClosed).
ExitStatus runRepairInSession(const Command& command, HostSession& session, std::ostream& out,
                              std::ostream& messages);

}  // namespace vellum::hostapp
