// vellum-host: runs the stand-in game server on a world folder with the mods loaded, and calls
// Vellum's remote functions the way another plugin would.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "command.h"
#include "console.h"
#include "host_session.h"
#include "mc/level_storage.h"
#include "repair_command.h"

#include "vellum/version.h"

// The mods folder loaded when --mods is not given, from the program's own folder.
#ifndef VELLUM_DEFAULT_MODS_DIR
#define VELLUM_DEFAULT_MODS_DIR "../lib/vellum/mods"
#endif

namespace {

using vellum::hostapp::Command;
using vellum::hostapp::ExitStatus;

constexpr const char* kExitCodes = R"(
Results go to standard output, one per line; messages to standard error.
Exit status: 0 done; 2 bad usage; 3 a remote call raised (its type and message on standard
error); 4 a call answered an error value (-1, -2 or false; the value is still printed);
1 anything else (the world is in use, an output cannot be written, ...).)";

// Declares the subcommands; fills command with what was given.
void addSubcommands(CLI::App& app, Command& command, std::vector<std::string>& words) {
  auto subcommand = [&](const char* name, const char* description) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->callback([&command, name] { command.name = name; });
    return sub;
  };
  CLI::App* add = subcommand("add", "Make a new map from each pixel file (\"addMap\")");
  add->add_flag("--no-alpha", command.noAlpha, "Force every pixel opaque (\"addMapNoAlpha\")");
  add->add_flag("--poster", command.poster,
                "Each FILE is a poster's BASE.json from vellum-convert --grid: add all its faces "
                "and write BASE.maps.json with each map's number, row and column");
  add->add_option("FILE", words, "Pixel files (65,536 bytes each)")->required();

  CLI::App* set = subcommand("set", "Write a pixel file into map NUMBER (\"setMap\")");
  set->add_option("FILE NUMBER", words, "Pixel file and map number")->required()->expected(2);

  subcommand("list", "List the numbers of all stored maps (\"getMapList\")");

  CLI::App* del = subcommand("del", "Delete the stored maps of the numbers (\"delMap\")");
  del->add_option("NUMBER", words, "Map numbers")->required();

  // Its words are taken as they are (CLI11 would split a JSON array into several words).
  CLI::App* call =
      subcommand("call",
                 "Raw remote call: NAMESPACE FUNCTION [ARG...], each ARG a JSON value, e.g. "
                 "call Vellum addMap '\"pic.bin\"'");
  call->allow_extras()->prefix_command()->fallthrough(false);

  CLI::App* render = subcommand("render", "Write a stored map's face to OUT (PNG if OUT.png)");
  render->add_option("NUMBER OUT", words, "Map number and output file")->required()->expected(2);

  CLI::App* gallery = subcommand(
      "gallery",
      "Write DIR/index.html and a PNG per stored map; each POSTER.maps.json given (from add "
      "--poster) is shown assembled at the top");
  gallery->add_option("DIR POSTER.maps.json", words, "Output folder, then maps manifests")
      ->required()
      ->expected(1, -1);

  CLI::App* db =
      subcommand("db", "Raw storage access: keys [PREFIX] | get KEY | put KEY [FILE] | del KEY");
  db->add_option("--category", command.category,
                 "Storage category passed to the storage (default " +
                     std::to_string(command.category) +
                     ", the maps'); keys are plain, so it does not change which key is meant");
  db->add_option("ACTION ARG", words, "keys, get, put or del, then its arguments")
      ->required()
      ->expected(1, 3);

  subcommand("console", "Read commands like the above from standard input, one a line");

  subcommand("repair",
             "Rebuild a damaged world's database from what its tables still hold (LevelDB's "
             "repair; records in damaged blocks are lost); prints how many maps it holds");
  app.require_subcommand(1);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vellum-host: run the game server with its mods and call Vellum's functions."};
  app.footer(kExitCodes);
  app.fallthrough();
  app.set_version_flag("--version", "vellum-host " VELLUM_VERSION_STRING);
  vellum::hostapp::HostOptions options;
  std::string inbox;
  app.add_option("--world", options.worldDir, "World folder (created when missing)")
      ->capture_default_str();
  app.add_option("--mods", options.modsDirs,
                 "Mods folder; may be given again, loaded in order (default: lib/vellum/mods "
                 "beside the program's bin folder)");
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
  app.add_option("--inbox", inbox, "Write every face a client receives to DIR/map_<number>.png");

  Command command;
  std::vector<std::string> words;
  addSubcommands(app, command, words);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : static_cast<int>(ExitStatus::kBadUsage);
  }
  command.arguments = command.name == "call" ? app.get_subcommand("call")->remaining() : words;
  options.runLevel = !noLevel;
  if (options.modsDirs.empty()) {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    options.modsDirs.push_back(
        (program.parent_path() / VELLUM_DEFAULT_MODS_DIR).lexically_normal());
  }
  if (!inbox.empty()) options.inboxDir = inbox;

  if (command.name == "repair") {
    return static_cast<int>(vellum::hostapp::runRepair(options.worldDir, std::cout, std::cerr));
  }
  try {
    vellum::hostapp::HostSession session(options, std::cerr);
    ExitStatus status = command.name == "console"
                            ? vellum::hostapp::runConsole(std::cin, session, std::cout, std::cerr)
                            : vellum::hostapp::runCommand(command, session, std::cout, std::cerr);
    std::cout.flush();
    return static_cast<int>(status);
  } catch (const std::exception& error) {
    std::cerr << "vellum-host: " << error.what() << '\n';
    return static_cast<int>(ExitStatus::kFailed);
  }
}
