#include "command_dispatch.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "closest_name.h"
#include "display_name.h"
#include "host_session.h"
#include "map_commands.h"
#include "picture_commands.h"
#include "storage_commands.h"

namespace vellum::hostapp {
namespace {

// "; did you mean 'list'?" for a word close to one of the console's commands.
std::string suggestCommand(const std::string& word) {
  static const std::vector<std::string> kCommands = {"add",    "set",     "list", "del",   "call",
                                                     "render", "gallery", "db",   "repair"};
  std::optional<std::string> near = closestName(word, kCommands);
  return near ? "; did you mean '" + *near + "'?" : "";
}

ExitStatus dispatch(const Command& command, HostSession& session, std::ostream& out,
                    std::ostream& messages) {
  if (command.name == "add") return runAdd(command, session, out, messages);
  if (command.name == "set") return runSet(command, session, out, messages);
  if (command.name == "list") return runList(command, session, out, messages);
  if (command.name == "del") return runDel(command, session, out, messages);
  if (command.name == "call") return runCall(command, session, out, messages);
  if (command.name == "render") return runRender(command, session, out, messages);
  if (command.name == "gallery") return runGallery(command, session, out, messages);
  if (command.name == "db") return runDb(command, session, out, messages);
  return badUsage(messages, "unknown command '" + shortDisplayName(command.name) + "'" +
                                suggestCommand(command.name) +
                                " (vellum-host --help lists the commands)");
}

}  // namespace

ExitStatus runCommand(const Command& command, HostSession& session, std::ostream& out,
                      std::ostream& messages) {
  const std::uint64_t inboxFailuresBefore = session.inboxFailures();
  ExitStatus status = dispatch(command, session, out, messages);
  if (session.inboxFailures() != inboxFailuresBefore) status = worse(status, ExitStatus::kFailed);
  return status;
}

}  // namespace vellum::hostapp
