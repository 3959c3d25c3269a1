// The commands of vellum-host and the program's own options, said once: the command line and
// the console's lines (command_line.cpp), the dispatcher (command_dispatch.cpp), every help text
// (help_text.cpp) and the man page (man_page.cpp) all read this table, so a new command or
// option is added here alone.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "command.h"

namespace vellum::hostapp {

// An option of a command: a flag setting a bool of Command, or an option taking a whole number
// into an int64 of Command (given as "--name N" or "--name=N"). Exactly one of the two is set.
struct CommandOption {
  const char* name;  // "--no-alpha"
  std::string help;
  bool Command::*flag = nullptr;
  std::int64_t Command::*number = nullptr;
  const char* shortName = nullptr;  // "-l", or none
};

// A positional word of a command, as its help names it.
struct CommandWord {
  const char* name;  // "FILE"
  const char* help;
  bool optional = false;  // may be left out (and so may every word after it)
  bool repeats = false;   // may be given any number of times more (the last word only)
};

// Runs a command on a session: results to out, messages to messages.
using CommandHandler = ExitStatus (*)(const Command& command, HostSession& session,
                                      std::ostream& out, std::ostream& messages);

// One command of vellum-host.
struct CommandEntry {
  const char* name;
  std::string help;
  std::vector<CommandOption> options = {};
  std::vector<CommandWord> words = {};  // its positional words, in order
  // Every word after the name is an argument, as it is, even one that starts with "--" (call,
  // whose JSON arguments are never read as options); only a first word --help or -h asks for
  // its help.
  bool takesAllWords = false;
  // How a running session runs it. Null for console, which runs a console rather than a command
  // within one; the console and the dispatcher do not offer it. (On the command line main.cpp
  // runs console, and repair before any session starts.)
  CommandHandler run = nullptr;
  // Stores something, so that a missing or empty world folder gets a new world; every other
  // command refuses one and creates nothing. (db stores only with put.)
  bool stores = false;
  // Only reads the world, so that a world on a full disk is read without writing to it. (db
  // only reads with keys and get.)
  bool onlyReads = false;
  // Hands out new map numbers (add), so that level.dat's next count is written while the world
  // opens.
  bool makesMaps = false;
};

// True when command stores something (CommandEntry::stores; db put): only such a command, and
// the console, make a new world.
bool commandStores(const Command& command);

// True when command only reads the world (list, info, render, gallery, db keys, db get): on a
// full disk such a command reads the world without writing to it.
bool commandOnlyReads(const Command& command);

// True when command hands out new map numbers (CommandEntry::makesMaps).
bool commandMakesMaps(const Command& command);

// Every command, in the order --help lists them.
std::span<const CommandEntry> commandTable();

// An option of the program itself, given before the command (or among the command's words).
struct ProgramOption {
  const char* name;   // "--world"
  const char* value;  // what it takes ("DIR"), or null for a flag
  std::string help;
};

// Every option of the program, in the order --help lists them (--help and --version last).
std::span<const ProgramOption> programOptions();

// The fewest and the most positional words entry takes (most: -1 for no limit).
int fewestWords(const CommandEntry& entry);
int mostWords(const CommandEntry& entry);

// The entry of the command called name, or null.
const CommandEntry* findCommand(const std::string& name);

}  // namespace vellum::hostapp
