/*
 * Runs one command against a session: its name is looked up in the command table and the entry's
 * function does the work. An entry without a function is handled like an unknown name, and
 * suggestions leave it out too. Inbox failures that the session counts during the run are then
 * merged into the command's status.
 */
#include "command_dispatch.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "closest_name.h"
#include "command_table.h"
#include "display_name.h"
#include "host_session.h"

namespace vellum::hostapp {
namespace {

// "; did you mean 'list'?" for a word close to the name of a command a console line may give.
std::string suggestCommand(const std::string& word) {
  std::vector<std::string> names;
  for (const CommandEntry& entry : commandTable()) {
    if (entry.run != nullptr) names.emplace_back(entry.name);
  }
  std::optional<std::string> near = closestName(word, names);
  return near ? "; did you mean '" + *near + "'?" : "";
}

ExitStatus dispatch(const Command& command, HostSession& session, std::ostream& out,
                    std::ostream& messages) {
  const CommandEntry* entry = findCommand(command.name);
  if (entry != nullptr && entry->run != nullptr) return entry->run(command, session, out, messages);
  return badUsage(messages, "unknown command '" + shortDisplayName(command.name) + "'" +
                                suggestCommand(command.name) +
                                " (vellum-host --help lists the commands)");
}

}  // namespace

ExitStatus runCommand(const Command& command, HostSession& session, std::ostream& out,
                      std::ostream& messages) {
  // Read before the command runs, since the session's count carries over from earlier commands;
  // just a change during this one affects its status.
  const std::uint64_t inboxFailuresBefore = session.inboxFailures();
  ExitStatus status = dispatch(command, session, out, messages);
  // Combined through worse() rather than assigned, so that the command's own status is still taken
  // into account.
  if (session.inboxFailures() != inboxFailuresBefore) status = worse(status, ExitStatus::kFailed);
  return status;
}

}  // namespace vellum::hostapp
