// The commands of vellum-host, said once: the command line (CLI11, in main.cpp), the console's
// line parser (console.cpp) and the dispatcher (command_dispatch.cpp) all read this table, so a
// new command or option is added here alone.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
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
};

// A command's positional words as the command line declares them. CLI11 gives them to
// Command::arguments when required, to Command::extraArguments when optional.
struct CommandWords {
  const char* name;  // "FILE NUMBER"
  const char* help;
  // How many words: none set means CLI11's default (one or more); only minimum: exactly that.
  std::optional<int> minimum = {};
  std::optional<int> maximum = {};
};

// Runs a command on a session: results to out, messages to messages.
using CommandHandler = ExitStatus (*)(const Command& command, HostSession& session,
                                      std::ostream& out, std::ostream& messages);

// One command of vellum-host.
struct CommandEntry {
  const char* name;
  std::string help;
  std::vector<CommandOption> options = {};
  std::optional<CommandWords> required = {};  // words that must be given
  std::optional<CommandWords> optional = {};  // words that may follow them
  // Every word after the name is an argument, as it is (call: CLI11 would split a JSON array).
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
};

// True when command stores something (CommandEntry::stores; db put): only such a command, and
// the console, make a new world.
bool commandStores(const Command& command);

// True when command only reads the world (list, info, render, gallery, db keys, db get): on a
// full disk such a command reads the world without writing to it.
bool commandOnlyReads(const Command& command);

// Every command, in the order --help lists them.
std::span<const CommandEntry> commandTable();

// The entry of the command called name, or null.
const CommandEntry* findCommand(const std::string& name);

}  // namespace vellum::hostapp
