/*
 * Finds the first word of a command line that the CLI11 definitions do not know and words a
 * message about it, with the closest known name if there is one. It walks the raw words itself:
 * first the program's own options up to the command, then the command's name, then the options
 * after it. Names are read from the CLI::App objects, so a newly defined option or command is
 * recognised here without a change.
 */
#include "usage_errors.h"

#include <algorithm>
#include <functional>

#include "closest_name.h"
#include "display_name.h"

namespace vellum::hostapp {
namespace {

// The long names ("--world") of app's own options, and whether each takes a value.
struct OptionNames {
  std::vector<std::string> names;
  std::vector<std::string> withValue;
};

// CLI11 gives long names without their dashes, so these are put back to match the words as typed.
// Short names are not collected. A type size of 0 marks a flag, which takes no value.
OptionNames optionNames(const CLI::App& app) {
  OptionNames result;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      result.names.push_back("--" + name);
      if (option->get_type_size() != 0) result.withValue.push_back("--" + name);
    }
  }
  return result;
}

bool contains(const std::vector<std::string>& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string suggestion(const std::string& word, const std::vector<std::string>& candidates) {
  std::optional<std::string> near = closestName(word, candidates);
  return near ? "; did you mean '" + *near + "'?" : "";
}

// The first option among words[from...] that app does not know, described; stops at "--" and,
// with stopAtWord, at the first word that is no option (a command).
std::optional<std::string> unknownOption(const CLI::App& app, const std::vector<std::string>& words,
                                         std::size_t from, bool stopAtWord, std::size_t* stop,
                                         const std::string& where) {
  const OptionNames known = optionNames(app);
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string& word = words[i];
    *stop = i;
    if (word == "--") return std::nullopt;
    // A lone "-", a word without a dash and a negative number such as "-5" are values or commands,
    // not options.
    if (word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9')) {
      if (stopAtWord) return std::nullopt;
      continue;
    }
    if (word == "-h" || word == "--help") continue;
    // "--world=x" is looked up as "--world"; without "=", find() gives npos and the whole word is
    // kept.
    const std::string name = word.substr(0, word.find('='));
    if (!contains(known.names, name)) {
      return "unknown option '" + displayName(name) + "'" + where + suggestion(name, known.names) +
             " (--help lists the options)";
    }
    // Steps over the option's value, so that a value beginning with a dash is not taken for an
    // option. In the form "--world=x" the value is in the same word, name differs from word and
    // nothing is skipped.
    if (contains(known.withValue, name) && name == word) ++i;
  }
  *stop = words.size();
  return std::nullopt;
}

}  // namespace

// Nothing is returned when every word is known, and also when there is no command to check.
std::optional<std::string> unknownWordMessage(const CLI::App& app,
                                              const std::vector<std::string>& args) {
  std::size_t at = 0;
  // Leaves at on the first word that is no option, which is taken as the command.
  if (std::optional<std::string> option = unknownOption(app, args, 0, true, &at, "")) {
    return option;
  }
  if (at >= args.size() || args[at] == "--") return std::nullopt;
  std::vector<std::string> commands;
  // The empty filter asks CLI11 for every defined subcommand; called without an argument,
  // get_subcommands() would give only those already parsed.
  for (const CLI::App* sub : app.get_subcommands(std::function<bool(const CLI::App*)>()))
    commands.push_back(sub->get_name());
  const std::string& word = args[at];
  if (!contains(commands, word)) {
    return "unknown command '" + displayName(word) + "'" + suggestion(word, commands) +
           " (--help lists the commands)";
  }
  const CLI::App* sub = app.get_subcommand(word);
  // A prefix command leaves the words after it unparsed, so they cannot be judged by its options.
  if (sub->get_prefix_command()) return std::nullopt;
  std::size_t ignored = 0;
  return unknownOption(*sub, args, at + 1, false, &ignored, " for " + word);
}

// Points to a command's own help when its name is among the words, otherwise to the general help.
std::string helpHint(const CLI::App& app, const std::vector<std::string>& args) {
  for (const CLI::App* sub : app.get_subcommands(std::function<bool(const CLI::App*)>())) {
    if (contains(args, sub->get_name())) return "vellum-host " + sub->get_name() + " --help";
  }
  return "vellum-host --help";
}

}  // namespace vellum::hostapp
