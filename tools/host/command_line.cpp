/*
 * Turns the program's arguments into options and one checked command, or an error that says what
 * is wrong and may suggest a close name. parseCommandLine() takes the program's own options out of
 * the arguments and collects the remaining words, which parseCommandWords() then sorts into the
 * command's options and positional arguments. Both are driven by the command and option tables, so
 * the lookups, suggestions and count checks follow those entries. The first error ends the parse,
 * and a request for help or the version skips the checks that a run would need.
 */
#include "command_line.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "closest_name.h"
#include "command_table.h"
#include "display_name.h"

namespace vellum::hostapp {
namespace {

constexpr std::int64_t kMostClients = 1000;

bool isHelpWord(const std::string& word) { return word == "--help" || word == "-h"; }

std::string quoted(const std::string& word) { return "'" + shortDisplayName(word) + "'"; }

// "; did you mean 'list'?" for a word close to one of names, or nothing.
std::string suggestion(const std::string& word, const std::vector<std::string>& names) {
  std::optional<std::string> near = closestName(word, names);
  return near ? "; did you mean '" + *near + "'?" : "";
}

Status unknownCommand(const std::string& word) {
  std::vector<std::string> names;
  for (const CommandEntry& entry : commandTable()) names.emplace_back(entry.name);
  return Status::error("unknown command " + quoted(word) + suggestion(word, names) +
                       " (vellum-host --help lists the commands)");
}

// The option of entry that word names ("--category", "--category=6", or a short name), or null.
const CommandOption* findOption(const CommandEntry& entry, const std::string& word) {
  for (const CommandOption& option : entry.options) {
    const std::string name = option.name;
    // The '=' is part of the prefix, so "--category=6" matches but "--categoryx" does not.
    if (word == name || word.starts_with(name + "=") ||
        (option.shortName != nullptr && word == option.shortName)) {
      return &option;
    }
  }
  return nullptr;
}

Status unknownOption(const CommandEntry& entry, const std::string& word) {
  std::vector<std::string> names;
  for (const CommandOption& option : entry.options) names.emplace_back(option.name);
  return Status::error("unknown option " + quoted(word) + " for " + entry.name +
                       suggestion(word.substr(0, word.find('=')), names) + " (vellum-host " +
                       entry.name + " --help lists its options)");
}

// Reads text into *number for the option called name; an error saying why it is no number.
Status readNumber(const std::string& name, const std::string& text, std::int64_t* number) {
  if (parseNumber(text, number)) return Status();
  // parseNumber() has already refused the text, so one made up purely of digits can only be out of
  // range.
  if (isWholeNumber(text)) {
    return Status::error(name + ": " + text +
                         " is out of range: it takes a whole number from -9223372036854775808 "
                         "to 9223372036854775807");
  }
  return Status::error(name + ": " + describeBadNumber(text) + "; it takes a whole number");
}

// "FILE NUMBER", "NAMESPACE FUNCTION [ARG...]": entry's words as its usage shows them.
std::string wordsLine(const CommandEntry& entry) {
  std::string line;
  std::size_t open = 0;
  for (const CommandWord& word : entry.words) {
    if (!line.empty()) line += ' ';
    if (word.optional) {
      line += '[';
      ++open;
    }
    line += std::string(word.name) + (word.repeats ? "..." : "");
  }
  // Brackets opened by optional words are all closed at the end, so they nest: A followed by
  // optional B and C gives "A [B [C]]".
  return line + std::string(open, ']');
}

// Refuses arguments that entry does not take so many of, or one that is empty.
Status checkArguments(const CommandEntry& entry, const std::vector<std::string>& arguments) {
  const std::string name = entry.name;
  const auto count = static_cast<int>(arguments.size());
  // Arguments fill the words in order, so the word at index arguments.size() is the first one
  // missing.
  if (count < fewestWords(entry)) {
    return Status::error(name + ": needs " + wordsLine(entry) + " (" +
                         entry.words[arguments.size()].name + " is missing)");
  }
  const int most = mostWords(entry);
  if (most == 0 && count > 0) {
    return Status::error(name + ": takes no arguments, not " + quoted(arguments[0]));
  }
  // A negative `most` means no upper limit. With a limit of 2 and 4 arguments, arguments[2] is the
  // first one too many.
  if (most >= 0 && count > most) {
    return Status::error(name + ": takes at most " + std::to_string(most) + " arguments (" +
                         wordsLine(entry) + "), not " + std::to_string(count) + "; " +
                         quoted(arguments[static_cast<std::size_t>(most)]) + " is one too many");
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (!arguments[i].empty()) continue;
    // Arguments beyond the last word belong to that word, which repeats: with three words, the
    // argument at index 5 is still named after words[2].
    const CommandWord& word = entry.words[std::min(i, entry.words.size() - 1)];
    return Status::error(name + ": " + word.name + " (argument " + std::to_string(i + 1) +
                         ") is empty (''); an empty argument is refused");
  }
  return Status();
}

// The option of the program that word names ("--world", "--world=DIR"), or null.
const ProgramOption* findProgramOption(const std::string& word) {
  for (const ProgramOption& option : programOptions()) {
    const std::string name = option.name;
    if (word == name || word.starts_with(name + "=")) return &option;
  }
  return nullptr;
}

Status unknownProgramOption(const std::string& word) {
  std::vector<std::string> names;
  for (const ProgramOption& option : programOptions()) names.emplace_back(option.name);
  return Status::error("unknown option " + quoted(word) +
                       suggestion(word.substr(0, word.find('=')), names) +
                       " (vellum-host --help lists the options)");
}

// Takes the program option args[*i] names (and its value, the next word unless given after '=')
// into line, leaving *i at the last word taken.
Status takeProgramOption(const ProgramOption& option, const std::vector<std::string>& args,
                         std::size_t* i, CommandLine* line) {
  const std::string name = option.name;
  const std::string& word = args[*i];
  std::string value;
  if (option.value == nullptr) {
    if (word != name) return Status::error(name + " takes no value, not " + quoted(word));
  } else if (word == name) {
    if (*i + 1 >= args.size()) {
      return Status::error(name + " needs a value (" + option.value + ")");
    }
    // Moves the caller's index onto the value, so the caller's own loop step then passes it. The
    // next word is taken whatever it looks like, even with a leading '-'.
    value = args[++*i];
  } else {
    // The word matched as name plus '=', so skipping one character past the name leaves the value,
    // possibly empty.
    value = word.substr(name.size() + 1);
  }
  // Every option whose value is a folder ("DIR") needs a name: an empty one would mean the
  // working folder, or nothing, without saying so.
  if (option.value != nullptr && std::string(option.value) == "DIR" && value.empty()) {
    return Status::error(name + " needs a folder name, not an empty one ('')");
  }
  // An option added to programOptions() needs a branch here too; without one it is accepted and
  // changes nothing.
  if (name == "--world") {
    line->options.worldDir = value;
  } else if (name == "--mods") {
    // Repeating --mods adds folders in the order given, while a repeated --world or --inbox
    // replaces the earlier one.
    line->options.modsDirs.emplace_back(value);
  } else if (name == "--inbox") {
    line->options.inboxDir = value;
  } else if (name == "--no-level") {
    line->options.runLevel = false;
  } else if (name == "--sync") {
    line->options.syncWrites = true;
  } else if (name == "--convert-any-size") {
    line->options.convertAnySize = true;
  } else if (name == "--clients") {
    std::int64_t clients = 0;
    if (Status read = readNumber(name, value, &clients); !read.ok()) return read;
    // Checked before the cast to int below, so the narrowing cannot change the value.
    if (clients < 0 || clients > kMostClients) {
      return Status::error(name + ": " + value + " is out of range: from 0 to " +
                           std::to_string(kMostClients) + " clients");
    }
    line->options.clients = static_cast<int>(clients);
  } else if (name == "--help") {
    // Parsing goes on after this, so when both --help and --version are given, the later one
    // decides.
    line->ask = CommandLine::Ask::kProgramHelp;
  } else if (name == "--version") {
    line->ask = CommandLine::Ask::kVersion;
  }
  return Status();
}

}  // namespace

Result<Command> parseCommandWords(const std::vector<std::string>& words) {
  if (words.empty()) return Status::error("no command");
  Command command;
  command.name = words[0];
  const CommandEntry* entry = findCommand(command.name);
  if (entry == nullptr) return unknownCommand(command.name);
  if (entry->takesAllWords) {
    // For such a command, help is recognised only as the first word after the name; later on,
    // "--help" is an ordinary argument.
    if (words.size() > 1 && isHelpWord(words[1])) {
      command.helpAsked = true;
      return command;
    }
    // The loop below is then skipped, but checkArguments() still applies.
    command.arguments.assign(words.begin() + 1, words.end());
  }
  bool optionsEnded = false;
  for (std::size_t i = 1; i < words.size() && !entry->takesAllWords; ++i) {
    const std::string& word = words[i];
    // Positional words are those after "--", a lone "-", an empty word, and a dash followed by a
    // digit, so that "-7" can be given as a number.
    if (optionsEnded || word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9')) {
      command.arguments.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (isHelpWord(word)) {
      command.helpAsked = true;
      // The loop continues, so an unknown option elsewhere on the line is still reported instead
      // of the help being shown.
      continue;
    }
    const CommandOption* option = findOption(*entry, word);
    if (option == nullptr) return unknownOption(*entry, word);
    const std::string name = option->name;
    // An option with a `flag` member takes no value; any other has to have `number` set, since it
    // is dereferenced below.
    if (option->flag != nullptr) {
      if (word.starts_with(name + "="))
        return Status::error(name + " takes no value, not " + quoted(word));
      command.*(option->flag) = true;
      continue;
    }
    std::string value;
    if (word == name) {
      if (i + 1 >= words.size()) return Status::error(name + " needs a number (N)");
      // Taken without looking for a dash, so a negative number works as a separate word.
      value = words[++i];
    } else {
      value = word.substr(name.size() + 1);
    }
    if (Status read = readNumber(name, value, &(command.*(option->number))); !read.ok()) {
      return read;
    }
  }
  // Returns before the count check, because asking for help needs none of the command's arguments.
  if (command.helpAsked) return command;
  if (Status checked = checkArguments(*entry, command.arguments); !checked.ok()) return checked;
  return command;
}

Result<CommandLine> parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> commandWords;
  const CommandEntry* entry = nullptr;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // optionsEnded is shared by both sides of the command: a "--" before it also stops program
    // options from being recognised after it.
    const bool optionLike = !optionsEnded && word.size() > 1 && word[0] == '-';
    if (entry == nullptr && optionLike) {
      if (word == "--") {
        optionsEnded = true;
        continue;
      }
      const ProgramOption* option =
          isHelpWord(word) ? findProgramOption("--help") : findProgramOption(word);
      if (option == nullptr) return unknownProgramOption(word);
      if (Status taken = takeProgramOption(*option, args, &i, &line); !taken.ok()) return taken;
      continue;
    }
    if (entry == nullptr) {
      // Once help or the version has been asked for, the first plain word ends the parse, so even
      // an unknown command there is no error.
      if (line.ask != CommandLine::Ask::kRun) break;
      entry = findCommand(word);
      if (entry == nullptr) return unknownCommand(word);
      commandWords.push_back(word);
      continue;
    }
    // The program's options may follow the command too, but for --help, which is the
    // command's, and among call's words, which are all its own.
    if (!entry->takesAllWords && optionLike && !isHelpWord(word)) {
      // The "--" is still passed on with the command's words, because parseCommandWords() needs it
      // to stop looking for options as well.
      if (word == "--") optionsEnded = true;
      // The program's table is asked first, so a command option of the same name would not reach
      // the command from here.
      if (const ProgramOption* option = findProgramOption(word)) {
        if (Status taken = takeProgramOption(*option, args, &i, &line); !taken.ok()) return taken;
        continue;
      }
    }
    commandWords.push_back(word);
  }
  // Also reached with a command already found, as in "list --version"; its words are then left
  // unparsed and line.command keeps its defaults.
  if (line.ask != CommandLine::Ask::kRun) return line;
  if (entry == nullptr) {
    return Status::error("no command was given (vellum-host --help lists the commands)");
  }
  Result<Command> command = parseCommandWords(commandWords);
  if (!command.ok()) return command.status();
  line.command = std::move(command).value();
  // Lets the caller choose between help and a run by looking at `ask` alone.
  if (line.command.helpAsked) line.ask = CommandLine::Ask::kCommandHelp;
  return line;
}

}  // namespace vellum::hostapp
