// Reading vellum-host's words, by the command table alone: the command line (program options,
// a command, its options and arguments) and a console line's command. Every refusal is a
// sentence in the program's own words, naming the word at fault.
#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "host_session.h"
#include "vellum/result.h"

namespace vellum::hostapp {

// The command that words (a command name, then its options and arguments) stand for, with the
// options commandTable() gives the command (a number option as "--name N" or "--name=N", a flag
// also by its short name); a word after "--" is always an argument; "-7" is a number, not an
// option; --help or -h sets helpAsked. The number of arguments is checked against the command's
// words. An error when the words are not a command, an unknown command's among them.
Result<Command> parseCommandWords(const std::vector<std::string>& words);

// What a command line asks for.
struct CommandLine {
  enum class Ask { kRun, kProgramHelp, kCommandHelp, kVersion };
  Ask ask = Ask::kRun;
  HostOptions options;  // modsDirs empty when --mods was not given
  Command command;      // its name alone for kCommandHelp
};

// Reads args, the words after the program's name: program options (from programOptions(), as
// "--name VALUE" or "--name=VALUE", also among the command's own words), then the command as
// parseCommandWords() reads it. An empty folder name, a count of clients outside 0 to 1000 and
// anything not a number where one is wanted are refused.
Result<CommandLine> parseCommandLine(const std::vector<std::string>& args);

}  // namespace vellum::hostapp
