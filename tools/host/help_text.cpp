/*
 * Renders the command table as help text for the program, for one command and for the console. The
 * three help functions share usageLine for the synopsis and wrapped for running text; the
 * program's and a command's help also list arguments and options through commandItems, which lays
 * out each one with item. All of it is returned as strings and nothing is printed here. Widths are
 * counted in bytes, so the columns line up only for text with one byte per character.
 */
#include "help_text.h"

#include <sstream>
#include <string>
#include <string_view>

namespace vellum::hostapp {
namespace {

constexpr std::size_t kWidth = 100;
// Counted from an item's own indent: help starts at column 24 for indent 2 and at column 28 for
// indent 6.
constexpr std::size_t kNameColumn = 22;

constexpr const char* kSummary =
    "vellum-host: run the game server with its mods and call Vellum's functions.";

// The numbers are written out by hand, so a change to ExitStatus has to be repeated here.
constexpr const char* kExitStatus =
    "Results go to standard output, one per line, each flushed as soon as it is known; messages "
    "to standard error, each starting with 'vellum-host: '. Exit status: 0 done; 2 bad usage "
    "(nothing was stored: a picture given as a pixel file, a number out of range, an unknown "
    "command or option, an empty argument); 5 bad usage after maps were stored (a later poster "
    "refused, a bad console line after others stored maps); 3 a remote call raised (the reason "
    "on standard error); 4 a call answered an error value (-1 or -2 from addMap, addMapNoAlpha "
    "or setMap, false from delMap or from a call with the wrong number of arguments; the value "
    "is still printed and the reason given); 1 anything else (the world is in use, an answer, "
    "an output or this help cannot be written, ...); 130, 143, 129 stopped by SIGINT, SIGTERM, "
    "SIGHUP after the call under way. A run that does not end done names on standard error "
    "each map it stored whose number may not have been read from standard output.";

// text broken at blanks into lines of at most kWidth, each starting with indent blanks.
std::string wrapped(std::string_view text, std::size_t indent) {
  std::string result;
  std::string line(indent, ' ');
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // The + 1 is the blank before the word. A line holding only its indent is never broken, so a
    // word too long for kWidth gets a line of its own instead of leaving an empty one before it.
    if (line.size() > indent && line.size() + 1 + word.size() > kWidth) {
      result += line + '\n';
      line.assign(indent, ' ');
    }
    if (line.size() > indent) line += ' ';
    line += word;
    start = end + 1;
  }
  return result + line + '\n';
}

// "  NAME                HELP", the help wrapped under itself (on the next line when the name
// is too long for its column).
std::string item(const std::string& name, std::string_view help, std::size_t indent) {
  std::string head = std::string(indent, ' ') + name;
  const std::size_t column = indent + kNameColumn;
  // The 2 keeps at least two blanks between name and help, so names of up to 20 characters share a
  // line with their help.
  if (head.size() + 2 > column) return head + '\n' + wrapped(help, column);
  std::string body = wrapped(help, column);
  // body starts with column blanks; dropping as many characters as head has puts the name in their
  // place and leaves the help where it was. The test above ensures that head is shorter than that
  // run of blanks.
  return head + body.substr(head.size());
}

}  // namespace

std::string optionName(const CommandOption& option) {
  std::string name = option.shortName != nullptr
                         ? std::string(option.shortName) + ", " + option.name
                         : std::string(option.name);
  return option.number != nullptr ? name + " N" : name;
}

std::string wordHelp(const CommandWord& word) {
  std::string help = word.help;
  if (word.repeats) help += "; any number of them";
  if (word.optional) help += " (optional)";
  return help;
}

const char* programSummary() { return kSummary; }

const char* exitStatusText() { return kExitStatus; }

namespace {

// entry's arguments and options, one an item.
std::string commandItems(const CommandEntry& entry, std::size_t indent) {
  // Arguments are listed before options here, the reverse of their order in usageLine.
  std::string text;
  for (const CommandWord& word : entry.words) text += item(word.name, wordHelp(word), indent);
  for (const CommandOption& option : entry.options) {
    text += item(optionName(option), option.help, indent);
  }
  return text;
}

}  // namespace

std::string usageLine(const CommandEntry& entry) {
  std::string line = entry.name;
  for (const CommandOption& option : entry.options) {
    // Shows the long name only; the short one appears in the list of options, through optionName.
    line += std::string(" [") + option.name + (option.number != nullptr ? " N" : "") + "]";
  }
  std::size_t optionalWords = 0;
  // Brackets of optional words nest and are all closed at the end: two optional words A and B give
  // "[A [B]]", meaning B can be given only after A. A required word placed after an optional one
  // would land inside its brackets, so optional words belong last in the table.
  for (const CommandWord& word : entry.words) {
    line += ' ';
    if (word.optional) {
      line += '[';
      ++optionalWords;
    }
    line += word.name;
    if (word.repeats) line += "...";
  }
  return line + std::string(optionalWords, ']');
}

std::string programHelp() {
  std::string text = std::string(kSummary) +
                     "\n\nUsage: vellum-host [OPTIONS] COMMAND [ARGUMENTS]\n" +
                     "       vellum-host COMMAND --help\n\nOptions:\n";
  for (const ProgramOption& option : programOptions()) {
    const std::string name =
        option.value != nullptr ? std::string(option.name) + " " + option.value : option.name;
    text += item(name, option.help, 2);
  }
  text += "\nCommands:\n";
  for (const CommandEntry& entry : commandTable()) {
    // The usage line is not wrapped, however long it gets; the help and the items sit 6 blanks in,
    // under it.
    text += "  " + usageLine(entry) + '\n' + wrapped(entry.help, 6) + commandItems(entry, 6);
  }
  return text + '\n' + wrapped(kExitStatus, 0);
}

std::string commandHelp(const CommandEntry& entry) {
  std::string text =
      "Usage: vellum-host [OPTIONS] " + usageLine(entry) + "\n\n" + wrapped(entry.help, 0);
  // A command with neither arguments nor options gets no blank line and no empty list.
  if (!entry.words.empty() || !entry.options.empty()) {
    text += '\n' + commandItems(entry, 2);
  }
  return text + "\nvellum-host --help lists the program's options (OPTIONS) and every command.\n";
}

std::string consoleHelp() {
  std::string text =
      "Commands, one a line (COMMAND --help tells more; quit or exit ends the console):\n";
  for (const CommandEntry& entry : commandTable()) {
    // An entry without a run function is left out of the console's help, though programHelp still
    // lists it.
    if (entry.run == nullptr) continue;
    text += "  " + usageLine(entry) + '\n' + wrapped(entry.help, 6);
  }
  return text;
}

}  // namespace vellum::hostapp
