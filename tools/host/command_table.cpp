#include "command_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include "map_commands.h"
#include "picture_commands.h"
#include "repair_command.h"
#include "storage_commands.h"
#include "world_info.h"

namespace vellum::hostapp {
namespace {

std::vector<CommandEntry> makeTable() {
  std::vector<CommandEntry> table;
  table.push_back({
      .name = "add",
      .help = "Make a new map from each pixel file (\"addMap\")",
      .options = {{"--no-alpha", "Force every pixel opaque (\"addMapNoAlpha\")", &Command::noAlpha},
                  {"--poster",
                   "Each FILE is a poster's BASE.json from vellum-convert --grid: add all its "
                   "faces and write BASE.maps.json with each map's number, row and column",
                   &Command::poster},
                  {"--raw",
                   "Store a file's bytes even when it is a picture (PNG, JPEG, ...) or JSON "
                   "text, which are refused otherwise",
                   &Command::raw},
                  {"--replace",
                   "With --poster: write BASE.maps.json even when it exists (its maps stay "
                   "stored, no longer named by it); refused otherwise",
                   &Command::replace}},
      .required = CommandWords{.name = "FILE", .help = "Pixel files (65,536 bytes each)"},
      .run = runAdd,
      .stores = true,
  });
  table.push_back({
      .name = "set",
      .help = "Write a pixel file into map NUMBER (\"setMap\"); NUMBER is a signed 32-bit "
              "number, -2147483648 to 2147483647",
      .options = {{"--raw", "Store the file's bytes even when it is a picture", &Command::raw}},
      .required =
          CommandWords{.name = "FILE NUMBER", .help = "Pixel file and map number", .minimum = 2},
      .run = runSet,
      .stores = true,
  });
  table.push_back({
      .name = "list",
      .help = "List the numbers of all stored maps (\"getMapList\"), oldest first",
      .options = {{.name = "--newest",
                   .help = "Only the N maps made last (numbers that set chose are never among "
                           "them)",
                   .number = &Command::newest}},
      .run = runList,
      .onlyReads = true,
  });
  table.push_back({
      .name = "info",
      .help = "Say what the world is: its folder, its tables' compression, its map count, "
              "the start count its level.dat holds, and its key layout",
      .run = runInfo,
      .onlyReads = true,
  });
  table.push_back({
      .name = "del",
      .help = "Delete the stored maps of the numbers (\"delMap\")",
      .options = {{"--poster",
                   "Each word is a BASE.maps.json from add --poster: delete exactly its maps, "
                   "then the file",
                   &Command::poster}},
      .required = CommandWords{.name = "NUMBER", .help = "Map numbers (maps files with --poster)"},
      .run = runDel,
  });
  table.push_back({
      .name = "call",
      .help = "Raw remote call: NAMESPACE FUNCTION [ARG...], each ARG a JSON value, e.g. call "
              "Vellum addMap '\"pic.bin\"'. Integers beyond the signed 64-bit range are "
              "refused; setMap takes the low 32 bits of its number, as the facility hands it "
              "over (4294967301 writes map 5)",
      .takesAllWords = true,
      .run = runCall,
      .stores = true,
  });
  table.push_back({
      .name = "render",
      .help = "Write a stored map's face to OUT (PNG if OUT.png); OUT may be - (standard "
              "output), a FIFO or a device, which are written to, or a link to a regular file; "
              "only regular files are replaced",
      .required =
          CommandWords{.name = "NUMBER OUT", .help = "Map number and output file", .minimum = 2},
      .run = runRender,
      .onlyReads = true,
  });
  table.push_back({
      .name = "gallery",
      .help = "Write DIR/index.html and a PNG per stored map; each POSTER.maps.json given (from "
              "add --poster) is shown assembled at the top",
      .required = CommandWords{.name = "DIR", .help = "Output folder"},
      .optional = CommandWords{.name = "POSTER.maps.json", .help = "Maps manifests (optional)"},
      .run = runGallery,
      .onlyReads = true,
  });
  table.push_back({
      .name = "db",
      .help = "Raw storage access: keys [PREFIX] | get KEY | put KEY [FILE] | del KEY",
      .options = {{.name = "--category",
                   .help = "Storage category passed to the storage (default " +
                           std::to_string(Command{}.category) +
                           ", the maps'); keys are plain, so it does not change which key is "
                           "meant",
                   .number = &Command::category}},
      .required = CommandWords{.name = "ACTION", .help = "keys, get, put or del"},
      .optional = CommandWords{.name = "ARG",
                               .help = "The action's arguments (optional)",
                               .minimum = 0,
                               .maximum = 2},
      .run = runDb,
  });
  table.push_back({
      .name = "console",
      .help = "Read commands like the above from standard input, one a line",
      .stores = true,
  });
  table.push_back({
      .name = "repair",
      .help = "Rebuild a damaged world's database, beside it, from every record of its tables "
              "and logs whose checksum matches (records in damaged blocks are lost), then put "
              "it in place, keeping the old one in db/lost; prints how many maps it holds",
      .run = runRepairInSession,
  });
  return table;
}

}  // namespace

std::span<const CommandEntry> commandTable() {
  static const std::vector<CommandEntry> kTable = makeTable();
  return kTable;
}

const CommandEntry* findCommand(const std::string& name) {
  const std::span<const CommandEntry> table = commandTable();
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const CommandEntry& entry) { return name == entry.name; });
  return found == table.end() ? nullptr : &*found;
}

bool commandOnlyReads(const Command& command) {
  const CommandEntry* entry = findCommand(command.name);
  if (entry == nullptr) return false;
  if (command.name == "db") {
    return !command.arguments.empty() &&
           (command.arguments[0] == "keys" || command.arguments[0] == "get");
  }
  return entry->onlyReads;
}

bool commandStores(const Command& command) {
  const CommandEntry* entry = findCommand(command.name);
  if (entry == nullptr) return false;
  if (command.name == "db") return !command.arguments.empty() && command.arguments[0] == "put";
  return entry->stores;
}

}  // namespace vellum::hostapp
