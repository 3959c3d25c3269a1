/*
 * Runs commands from a stream, one line at a time, on a session that all the lines share.
 * runConsole() cuts each line with splitWords(), picks out the console's own words, and passes the
 * rest through parseCommandWords() to runCommand(). It keeps the worst status seen; a line that is
 * refused or fails lets the loop go on, while a stopped command, a failed output, a world that no
 * longer takes writes or a signal ends it.
 */
#include "console.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <istream>
#include <ostream>

#include "command_dispatch.h"
#include "command_line.h"
#include "command_table.h"
#include "display_name.h"
#include "help_text.h"
#include "host_session.h"
#include "line_prefix_buffer.h"
#include "process_setup.h"
#include "run_signals.h"

namespace vellum::hostapp {
namespace {

// The console's own words: help lists the commands from commandTable(); quit and exit end it.
enum class ConsoleWord { kNone, kHelp, kQuit };

// Only a line of a single word counts, so "help add" goes on to the command parser. Quotes are
// already removed here, so 'quit' in quotes ends the console too.
ConsoleWord consoleWord(const std::vector<std::string>& words) {
  if (words.size() != 1) return ConsoleWord::kNone;
  if (words[0] == "help") return ConsoleWord::kHelp;
  if (words[0] == "quit" || words[0] == "exit") return ConsoleWord::kQuit;
  return ConsoleWord::kNone;
}

void writeHelp(std::ostream& out, const std::string& text) {
  out << text;
  out.flush();
}

}  // namespace

// Quoted and plain pieces that touch form one word: a'b c'd gives "ab cd".
Result<std::vector<std::string>> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word.empty() so that a pair of quotes with nothing between them still gives an
  // empty word.
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has unspecified contents, so it is cleared before the next word.
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    // A backslash that ends the line has nothing to escape and is kept as a plain character by the
    // last branch.
    if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else if (c == '\'' || c == '"') {
      std::size_t close = i + 1;
      for (; close < line.size() && line[close] != c; ++close) {
        // The byte after the backslash is taken as it is, so \" does not close the quote and \n
        // gives the letter n.
        if (c == '"' && line[close] == '\\' && close + 1 < line.size()) {
          word += line[++close];
        } else {
          word += line[close];
        }
      }
      if (close >= line.size()) {
        return Status::error(std::string("unterminated ") + c + " quote");
      }
      // Leaves i on the closing quote; the loop's own ++i steps past it.
      i = close;
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

namespace {

// How many command lines (not blank, not comments) in is still to give.
std::size_t linesLeft(std::istream& in) {
  // Reads in to its end, so nothing can be run from it afterwards. Lines such as help and quit are
  // counted as well.
  std::size_t count = 0;
  const IdleWindow waitingForLines;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != '#') ++count;
  }
  return count;
}

}  // namespace

ExitStatus runConsole(std::istream& in, HostSession& session, std::ostream& out,
                      std::ostream& allMessages) {
  ExitStatus worst = ExitStatus::kDone;
  std::string line;
  // A person at a terminal gets a prompt; commands from a pipe or file get line numbers.
  const bool forPerson = &in == &std::cin && standardInputIsTerminal();
  std::uint64_t lineNumber = 0;
  for (;;) {
    {
      // The inner block ends this window before the line is handled, so commands run outside it.
      const IdleWindow waitingForALine;
      if (forPerson) std::cerr << "vellum-host> " << std::flush;
      if (!std::getline(in, line)) break;
    }
    // Counted before blank lines and comments are skipped, so the number in a message matches the
    // line's place in the input.
    ++lineNumber;
    LinePrefixBuffer numbered(allMessages.rdbuf(), "line " + std::to_string(lineNumber) + ": ");
    std::ostream lineMessages(&numbered);
    std::ostream& messages = forPerson ? allMessages : lineMessages;
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    Result<std::vector<std::string>> words = splitWords(line);
    if (words.ok() && consoleWord(*words) == ConsoleWord::kQuit) break;
    if (words.ok() && consoleWord(*words) == ConsoleWord::kHelp) {
      writeHelp(forPerson ? std::cerr : out, consoleHelp());
      continue;
    }
    // A splitting error is carried on as the command's status, so both kinds of refusal are
    // printed in one place below.
    Result<Command> command = words.ok() ? parseCommandWords(*words) : words.status();
    if (command.ok() && command->helpAsked) {
      writeHelp(forPerson ? std::cerr : out, commandHelp(*findCommand(command->name)));
      continue;
    }
    if (command.ok()) command->standardInputIsCommands = true;
    // Stands for a line that did not parse and for a nested console; only a command that runs
    // replaces it.
    ExitStatus status = ExitStatus::kBadUsage;
    if (command.ok() && command->name == "console") {
      messages << "console: already in the console\n";
    } else if (command.ok()) {
      // An exception from one command becomes a failed status, so the lines after it still run.
      try {
        status = runCommand(*command, session, out, messages);
      } catch (const std::exception& exception) {
        messages << displayName(command->name) << ": " << exception.what() << '\n';
        status = ExitStatus::kFailed;
      }
    } else {
      messages << command.status().message() << '\n';
    }
    out.flush();
    messages.flush();
    allMessages.flush();
    worst = worse(worst, status);
    // An output that cannot be written, or a signal, ends the session after the line.
    if (status == ExitStatus::kStopped || !out) return worst;
    // Once a write to the world failed, every later one would be refused: the lines after it
    // are not run, and the session ends.
    if (session.level() != nullptr && session.level()->getLevelStorage().writesStopped()) {
      const std::size_t left = linesLeft(in);
      messages << "console: stopped at the first write to the world that failed; " << left
               << (left == 1 ? " line was" : " lines were") << " not run\n";
      return worse(worst, ExitStatus::kFailed);
    }
    if (interruptingSignal() != 0) {
      messages << "console: stopped by " << signalName(interruptingSignal())
               << " after the line under way\n";
      return worse(worst, ExitStatus::kStopped);
    }
  }
  if (forPerson && in.eof()) std::cerr << '\n';
  // A normal end sets eof, and quit leaves the stream good, so neither is reported as a read
  // error.
  if (in.bad() || (!in.eof() && in.fail())) {
    allMessages << "console: cannot read standard input: " << std::strerror(errno) << '\n';
    return worse(worst, ExitStatus::kFailed);
  }
  return worst;
}

}  // namespace vellum::hostapp
