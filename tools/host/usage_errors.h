#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace vellum::hostapp {

// For a command line that app does not take, a message that names the unknown command or option
// and suggests the closest one ("unknown command 'lst'; did you mean 'list'?"); nothing when
// every command and option given is known (the fault is then of another kind, which CLI11's own
// message tells). args are the words after the program's name.
std::optional<std::string> unknownWordMessage(const CLI::App& app,
                                              const std::vector<std::string>& args);

// Where to read more about the command line args: "vellum-host add --help" when args name a
// command, "vellum-host --help" otherwise.
std::string helpHint(const CLI::App& app, const std::vector<std::string>& args);

}  // namespace vellum::hostapp
