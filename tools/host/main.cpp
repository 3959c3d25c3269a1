// vellum-host: runs the stand-in game server on a world folder with the mods loaded, and calls
// Vellum's remote functions the way another plugin would.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "command.h"
#include "command_dispatch.h"
#include "command_table.h"
#include "console.h"
#include "host_session.h"
#include "line_prefix_buffer.h"
#include "mc/level_storage.h"
#include "process_setup.h"
#include "repair_command.h"
#include "run_record.h"
#include "run_signals.h"
#include "usage_errors.h"

#include "vellum/version.h"

// The mods folder loaded when --mods is not given, from the program's own folder.
#ifndef VELLUM_DEFAULT_MODS_DIR
#define VELLUM_DEFAULT_MODS_DIR "../lib/vellum/mods"
#endif
// The mods folder of the installed program, when the program's own folder cannot be told.
#ifndef VELLUM_INSTALLED_MODS_DIR
#define VELLUM_INSTALLED_MODS_DIR "/usr/local/lib/vellum/mods"
#endif

namespace {

using vellum::hostapp::Command;
using vellum::hostapp::ExitStatus;

constexpr const char* kProgram = "vellum-host";

constexpr const char* kExitCodes = R"(
Results go to standard output, one per line, each flushed as soon as it is known; messages to
standard error. Exit status: 0 done; 2 bad usage (nothing was stored: a picture given as a pixel
file, a number out of range, an unknown command); 5 bad usage after maps were stored (a later
poster refused, a bad console line after others stored maps); 3 a remote call raised (the
reason on standard error); 4 a call answered an error value (-1 or -2 from addMap,
addMapNoAlpha or setMap, false from delMap or from a call with the wrong number of arguments;
the value is still printed and the reason given); 1 anything else (the world is in use, an
answer or output cannot be written, ...); 130, 143, 129 stopped by SIGINT, SIGTERM, SIGHUP
after the call under way. A run that does not end done names on standard error each map it
stored whose number may not have been read from standard output.)";

// Declares a subcommand's positional words as declared says; CLI11 fills into with them.
void addWords(CLI::App& sub, const vellum::hostapp::CommandWords& declared,
              std::vector<std::string>& into, bool required) {
  CLI::Option* option = sub.add_option(declared.name, into, declared.help);
  if (required) option->required();
  if (declared.minimum && declared.maximum) {
    option->expected(*declared.minimum, *declared.maximum);
  } else if (declared.minimum) {
    option->expected(*declared.minimum);
  }
}

// Declares the subcommands of commandTable(); fills command with what was given, the required
// words in words.
void addSubcommands(CLI::App& app, Command& command, std::vector<std::string>& words) {
  for (const vellum::hostapp::CommandEntry& entry : vellum::hostapp::commandTable()) {
    CLI::App* sub = app.add_subcommand(entry.name, entry.help);
    sub->callback([&command, name = entry.name] { command.name = name; });
    for (const vellum::hostapp::CommandOption& option : entry.options) {
      if (option.flag != nullptr) {
        sub->add_flag(option.name, command.*(option.flag), option.help);
      } else {
        sub->add_option(option.name, command.*(option.number), option.help);
      }
    }
    if (entry.required) addWords(*sub, *entry.required, words, true);
    if (entry.optional) addWords(*sub, *entry.optional, command.extraArguments, false);
    if (entry.takesAllWords) sub->allow_extras()->prefix_command()->fallthrough(false);
  }
  app.require_subcommand(1);
}

int usageError(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv,
               std::ostream& messages) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (std::optional<std::string> unknown = vellum::hostapp::unknownWordMessage(app, args)) {
    messages << *unknown << '\n';
  } else {
    const std::string what = error.what();
    messages << (what == "A subcommand is required" ? "a command is required" : what) << " ("
             << vellum::hostapp::helpHint(app, args) << " tells more)\n";
  }
  return static_cast<int>(ExitStatus::kBadUsage);
}

// The mods folder loaded when --mods is not given: beside the program's bin folder, the program
// found through /proc/self/exe or, without /proc, through the path it was started by when that
// names a folder; otherwise the installed program's. Never a path relative to the working folder
// alone: whatever lies there would be loaded and run.
std::filesystem::path defaultModsFolder(const char* startedAs) {
  std::error_code error;
  std::filesystem::path program = vellum::hostapp::programFile();
  if (program.empty() || !program.is_absolute()) {
    const std::filesystem::path started = startedAs != nullptr ? startedAs : "";
    program = started.has_parent_path() ? std::filesystem::absolute(started, error)
                                        : std::filesystem::path();
    if (error || program.empty()) return VELLUM_INSTALLED_MODS_DIR;
  }
  return (program.parent_path() / VELLUM_DEFAULT_MODS_DIR).lexically_normal();
}

int exitCode(ExitStatus status) {
  if (status == ExitStatus::kStopped) {
    return vellum::hostapp::exitStatusForSignal(vellum::hostapp::interruptingSignal());
  }
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  vellum::hostapp::watchStopSignals();
  vellum::hostapp::prepareStandardStreams();
  vellum::hostapp::LinePrefixBuffer prefixed(std::cerr.rdbuf(), std::string(kProgram) + ": ");
  std::ostream messages(&prefixed);

  CLI::App app{"vellum-host: run the game server with its mods and call Vellum's functions."};
  app.footer(kExitCodes);
  app.fallthrough();
  app.set_version_flag("--version", "vellum-host " VELLUM_VERSION_STRING);
  vellum::hostapp::HostOptions options;
  std::string inbox;
  app.add_option("--world", options.worldDir,
                 "World folder (made by a command that stores something when missing)")
      ->capture_default_str();
  app.add_option(
      "--mods", options.modsDirs,
      "Mods folder; may be given again, loaded in order (default: " VELLUM_DEFAULT_MODS_DIR
      " from the program's own folder)");
  bool noLevel = false;
  app.add_flag("--no-level", noLevel, "Run the server without a level");
  app.add_option("--clients", options.clients, "Connected clients")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000));
  app.add_flag("--sync", options.syncWrites,
               "Sync every storage write to disk (survives a power cut; slower)");
  app.add_flag("--convert-any-size", options.convertAnySize,
               "Bring a world of the earlier key layout to plain keys whatever its size (one "
               "write, held in memory)");
  app.add_option("--inbox", inbox,
                 "Write every face the clients receive to DIR/map_<number>.png (once per face, "
                 "however many clients)");

  Command command;
  std::vector<std::string> words;
  addSubcommands(app, command, words);
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word == "--world=" || (word == "--world" && i + 1 < argc && argv[i + 1][0] == '\0')) {
      messages << "--world needs a folder name, not an empty one\n";
      return static_cast<int>(ExitStatus::kBadUsage);
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& helpOrVersion) {
    return app.exit(helpOrVersion);
  } catch (const CLI::ParseError& error) {
    return usageError(app, error, argc, argv, messages);
  }
  command.arguments = vellum::hostapp::findCommand(command.name)->takesAllWords
                          ? app.get_subcommand(command.name)->remaining()
                          : words;
  command.arguments.insert(command.arguments.end(), command.extraArguments.begin(),
                           command.extraArguments.end());
  options.runLevel = !noLevel;
  options.mayCreateWorld = vellum::hostapp::commandStores(command);
  options.readsOnly = vellum::hostapp::commandOnlyReads(command);
  if (options.modsDirs.empty()) options.modsDirs.push_back(defaultModsFolder(argv[0]));
  if (!inbox.empty()) options.inboxDir = inbox;

  if (command.name == "repair") {
    const vellum::hostapp::IdleWindow repairing("while repairing the world");
    return static_cast<int>(vellum::hostapp::runRepair(options.worldDir, std::cout, messages));
  }
  try {
    std::optional<vellum::hostapp::IdleWindow> opening(std::in_place, "while opening the world");
    vellum::hostapp::HostSession session(options, messages);
    opening.reset();
    if (const int signal = vellum::hostapp::interruptingSignal(); signal != 0) {
      messages << "stopped by " << vellum::hostapp::signalName(signal)
               << " while starting; the command did not run\n";
      return vellum::hostapp::exitStatusForSignal(signal);
    }
    ExitStatus status = command.name == "console"
                            ? vellum::hostapp::runConsole(std::cin, session, std::cout, messages)
                            : vellum::hostapp::runCommand(command, session, std::cout, messages);
    if (command.name == "console" && std::ferror(stdin) != 0) {
      messages << "console: cannot read standard input: " << std::strerror(errno) << '\n';
      status = vellum::hostapp::worse(status, ExitStatus::kFailed);
    }
    std::cout.flush();
    status = vellum::hostapp::finishRun(status, messages);
    messages.flush();
    return exitCode(status);
  } catch (const std::exception& error) {
    messages << error.what() << '\n';
    return static_cast<int>(ExitStatus::kFailed);
  }
}
