/*
 * Holds the command and option lists as data and answers questions about a command from them.
 * makeTable() and makeProgramOptions() fill two vectors, which commandTable() and programOptions()
 * build on first use, keep in function-local statics and lend out as spans. The lookups by name
 * scan the command table, and the predicates that take a Command go through findCommand(), so a
 * name outside the table gives false. For db the entry's own fields are not enough, and its first
 * argument decides instead.
 */
#include "command_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include "map_commands.h"
#include "picture_commands.h"
#include "repair_command.h"
#include "storage_commands.h"
#include "world_info.h"

// The mods folder loaded when --mods is not given, from the program's own folder.
#ifndef VELLUM_DEFAULT_MODS_DIR
#define VELLUM_DEFAULT_MODS_DIR "../lib/vellum/mods"
#endif

namespace vellum::hostapp {
namespace {

// Appends the entries in the order the help shows them. A field an entry leaves out keeps its
// default from CommandEntry, so leaving out .stores, .onlyReads or .makesMaps means false. The
// named fields have to stay in the order CommandEntry declares them, or the initializer does not
// compile.
std::vector<CommandEntry> makeTable() {
  std::vector<CommandEntry> table;
  // These options are written by position, where the third value is the flag pointer; an option
  // that takes a number has to name .number, as --newest does. FILE repeats but is not optional,
  // so at least one is needed and there is no upper limit.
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
      .words = {{.name = "FILE",
                 .help = "A pixel file (65,536 bytes); with --poster, a poster's BASE.json",
                 .repeats = true}},
      .run = runAdd,
      .stores = true,
      .makesMaps = true,
  });
  // Stores without makesMaps: the caller chooses the number, so no new one is handed out. Both
  // words are required and neither repeats, so exactly two are accepted.
  table.push_back({
      .name = "set",
      .help = "Write a pixel file into map NUMBER (\"setMap\"); NUMBER is a signed 32-bit "
              "number, -2147483648 to 2147483647",
      .options = {{"--raw", "Store the file's bytes even when it is a picture", &Command::raw}},
      .words = {{.name = "FILE", .help = "The pixel file"},
                {.name = "NUMBER", .help = "The map number, -2147483648 to 2147483647"}},
      .run = runSet,
      .stores = true,
  });
  // MAPS_FILE is both optional and repeating, which gives a range from zero words to no limit.
  table.push_back({
      .name = "list",
      .help = "List the numbers of all stored maps (\"getMapList\"), oldest first, one a line",
      .options = {{.name = "--newest",
                   .help = "Only the N maps made last (numbers that set chose are never among "
                           "them)",
                   .number = &Command::newest},
                  {.name = "--long",
                   .help = "Each map's poster and place in it, and the picture the poster was "
                           "cut from, as the maps files tell; a count at the end",
                   .flag = &Command::longList,
                   .shortName = "-l"}},
      .words = {{.name = "MAPS_FILE",
                 .help = "With --long: a BASE.maps.json from add --poster (default: every "
                         "*.maps.json beside the world folder)",
                 .optional = true,
                 .repeats = true}},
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
  // Neither stores nor onlyReads is set: deleting changes a world, yet must not create one where
  // none exists.
  table.push_back({
      .name = "del",
      .help = "Delete the stored maps of the numbers (\"delMap\")",
      .options = {{"--poster",
                   "Each word is a BASE.maps.json from add --poster: delete exactly its maps, "
                   "then the file",
                   &Command::poster}},
      .words = {{.name = "NUMBER",
                 .help = "A map number; with --poster, a BASE.maps.json",
                 .repeats = true}},
      .run = runDel,
  });
  // stores is set for the command as a whole, so commandStores() answers true whichever FUNCTION
  // is named, even one that only reads. With two required words and a repeating optional one, the
  // count runs from 2 up without limit.
  table.push_back({
      .name = "call",
      .help = "Raw remote call: NAMESPACE FUNCTION [ARG...], each ARG a JSON value, e.g. call "
              "Vellum addMap '\"pic.bin\"'. Integers beyond the signed 64-bit range are "
              "refused; setMap takes the low 32 bits of its number, as the facility hands it "
              "over (4294967301 writes map 5)",
      .words = {{.name = "NAMESPACE", .help = "The namespace the function is exported in (Vellum)"},
                {.name = "FUNCTION", .help = "The function's name (addMap, setMap, ...)"},
                {.name = "ARG",
                 .help = "An argument as a JSON value (\"pic.bin\" with its quotes, 5, [1,2])",
                 .optional = true,
                 .repeats = true}},
      .takesAllWords = true,
      .run = runCall,
      .stores = true,
  });
  // onlyReads speaks of the world alone; the command still writes its OUT file.
  table.push_back({
      .name = "render",
      .help = "Write a stored map's face to OUT (PNG if OUT.png); OUT may be - (standard "
              "output), a FIFO or a device, which are written to, or a link to a regular file; "
              "only regular files are replaced",
      .words = {{.name = "NUMBER", .help = "The map number"},
                {.name = "OUT",
                 .help = "The output file (OUT.png: a PNG picture; -: standard output)"}},
      .run = runRender,
      .onlyReads = true,
  });
  table.push_back({
      .name = "gallery",
      .help = "Write DIR/index.html and a PNG per stored map; each MAPS_FILE given (from add "
              "--poster) is shown assembled at the top",
      .words = {{.name = "DIR", .help = "The output folder"},
                {.name = "MAPS_FILE",
                 .help = "A poster's BASE.maps.json from add --poster",
                 .optional = true,
                 .repeats = true}},
      .run = runGallery,
      .onlyReads = true,
  });
  // Whether db stores or only reads depends on ACTION, so both fields stay false here and
  // commandStores() and commandOnlyReads() look at the first argument. The default category in the
  // help is read from a fresh Command, so the text follows that field's initializer. One to three
  // words pass the count, which therefore cannot tell that an action lacks its KEY.
  table.push_back({
      .name = "db",
      .help = "Raw storage access: keys [PREFIX] | get KEY | put KEY [FILE] | del KEY",
      .options = {{.name = "--category",
                   .help = "Storage category passed to the storage (default " +
                           std::to_string(Command{}.category) +
                           ", the maps'); keys are plain, so it does not change which key is "
                           "meant",
                   .number = &Command::category}},
      .words = {{.name = "ACTION", .help = "keys, get, put or del"},
                {.name = "KEY",
                 .help = "The key (keys: a PREFIX the keys listed start with)",
                 .optional = true},
                {.name = "FILE",
                 .help = "put: the file whose bytes are stored (without it, standard input)",
                 .optional = true}},
      .run = runDb,
  });
  // run stays null, so code that calls an entry's handler has to test it first. stores is set
  // because the lines to come may store something, which is not known when the world opens.
  table.push_back({
      .name = "console",
      .help = "Read commands like the above from standard input, one a line",
      .stores = true,
  });
  // The handler here serves a repair asked for within a running session. stores is left false, so
  // a missing world is refused rather than made and then repaired.
  table.push_back({
      .name = "repair",
      .help = "Rebuild a damaged world's database, beside it, from every record of its tables "
              "and logs whose checksum matches (records in damaged blocks are lost), then put "
              "it in place, keeping the old one in db/lost; prints how many maps it holds",
      .run = runRepairInSession,
  });
  return table;
}

// A null second field marks a flag that takes no value. The default mods folder is joined into its
// help by literal concatenation, so VELLUM_DEFAULT_MODS_DIR has to be defined as a quoted string.
std::vector<ProgramOption> makeProgramOptions() {
  return {
      {"--world", "DIR",
       "The world folder (default: world; made by a command that stores something when missing)"},
      {"--mods", "DIR",
       "A mods folder; may be given again, the folders loaded in order "
       "(default: " VELLUM_DEFAULT_MODS_DIR " from the program's own folder)"},
      {"--no-level", nullptr, "Run the server without a level"},
      {"--clients", "N", "How many clients are connected, 0 to 1000 (default 1)"},
      {"--sync", nullptr, "Sync every storage write to disk (survives a power cut; slower)"},
      {"--convert-any-size", nullptr,
       "Bring a world of the earlier key layout to plain keys whatever its size (one write, "
       "held in memory)"},
      {"--inbox", "DIR",
       "Write every face the clients receive to DIR/map_<number>.png (once per face, however "
       "many clients)"},
      {"--help", nullptr, "Show this help, or with a command the command's, and exit (also -h)"},
      {"--version", nullptr, "Show the program's version and exit"},
  };
}

}  // namespace

// The static vector is built once, on the first call, and never changed after, so the span stays
// good until static objects are destroyed at exit.
std::span<const ProgramOption> programOptions() {
  static const std::vector<ProgramOption> kOptions = makeProgramOptions();
  return kOptions;
}

// Counts the words not marked optional; a repeating word counts once. For db, ACTION is required
// while KEY and FILE are not, which gives 1; for set it gives 2.
int fewestWords(const CommandEntry& entry) {
  return static_cast<int>(std::count_if(entry.words.begin(), entry.words.end(),
                                        [](const CommandWord& word) { return !word.optional; }));
}

// Looks for repeats on the last word only, so the mark has no effect on an earlier one. For db
// this gives 3, for add -1. A caller has to test for -1 before using the result as an upper bound.
int mostWords(const CommandEntry& entry) {
  if (!entry.words.empty() && entry.words.back().repeats) return -1;
  return static_cast<int>(entry.words.size());
}

std::span<const CommandEntry> commandTable() {
  static const std::vector<CommandEntry> kTable = makeTable();
  return kTable;
}

// Compares the text, not the pointers, since name is a std::string. The result points into the
// static table: it is not the caller's to free, and may be kept.
const CommandEntry* findCommand(const std::string& name) {
  const std::span<const CommandEntry> table = commandTable();
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const CommandEntry& entry) { return name == entry.name; });
  // &* turns the span's iterator into a plain pointer; it must not be applied to end(), hence the
  // test first.
  return found == table.end() ? nullptr : &*found;
}

// An unknown name, or db without an action, counts as not only reading, the answer that promises
// less.
bool commandOnlyReads(const Command& command) {
  const CommandEntry* entry = findCommand(command.name);
  if (entry == nullptr) return false;
  // Has to come before the entry's field is used, because db's onlyReads is false and would hide
  // keys and get. The emptiness test guards arguments[0].
  if (command.name == "db") {
    return !command.arguments.empty() &&
           (command.arguments[0] == "keys" || command.arguments[0] == "get");
  }
  return entry->onlyReads;
}

// For db only put answers true. "db del KEY" is thus false both here and in commandOnlyReads(),
// just as del is: it changes a world but makes none.
bool commandStores(const Command& command) {
  const CommandEntry* entry = findCommand(command.name);
  if (entry == nullptr) return false;
  if (command.name == "db") return !command.arguments.empty() && command.arguments[0] == "put";
  return entry->stores;
}

// Needs no case for db, whose entry leaves makesMaps false whatever the action.
bool commandMakesMaps(const Command& command) {
  const CommandEntry* entry = findCommand(command.name);
  return entry != nullptr && entry->makesMaps;
}

}  // namespace vellum::hostapp
