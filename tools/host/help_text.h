// vellum-host's help, every word of it from the command table (command_table.h): the program's
// --help (which the man page is made from, so it lists every command whole), a command's
// --help, and the console's help.
#pragma once

#include <string>

#include "command_table.h"

namespace vellum::hostapp {

// The program's --help: what it is, its usage, its options, every command with its options and
// arguments, and the exit statuses.
std::string programHelp();

// entry's --help: its usage, what it does, its arguments and its options.
std::string commandHelp(const CommandEntry& entry);

// The console's help: every command it runs with its usage, and how to end it.
std::string consoleHelp();

// "add [--no-alpha] [--poster] [--raw] [--replace] FILE...": how entry is given.
std::string usageLine(const CommandEntry& entry);

// The parts the man page (man_page.h) shares with the help: the program's one-line summary, the
// words on results and exit statuses, an option's name as shown ("-l, --long", "--newest N") and
// a word's help with how many of it may be given.
const char* programSummary();
const char* exitStatusText();
std::string optionName(const CommandOption& option);
std::string wordHelp(const CommandWord& word);

}  // namespace vellum::hostapp
