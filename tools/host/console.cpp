#include "console.h"

#include <istream>
#include <ostream>

#include "host_session.h"

namespace vellum::hostapp {

Result<std::vector<std::string>> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else if (c == '\'' || c == '"') {
      std::size_t close = i + 1;
      for (; close < line.size() && line[close] != c; ++close) {
        if (c == '"' && line[close] == '\\' && close + 1 < line.size()) {
          word += line[++close];
        } else {
          word += line[close];
        }
      }
      if (close >= line.size()) {
        return Status::error(std::string("unterminated ") + c + " quote");
      }
      i = close;
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

Result<Command> parseCommandWords(const std::vector<std::string>& words) {
  if (words.empty()) {
    return Status::error("no command");
  }
  Command command;
  command.name = words[0];
  bool optionsEnded = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    bool isOption = !optionsEnded && word.size() > 2 && word.starts_with("--");
    if (!isOption) {
      if (!optionsEnded && word == "--") {
        optionsEnded = true;
      } else {
        command.arguments.push_back(word);
      }
      continue;
    }
    if (word == "--no-alpha" && command.name == "add") {
      command.noAlpha = true;
    } else if (word == "--poster" && command.name == "add") {
      command.poster = true;
    } else if ((word == "--category" || word.starts_with("--category=")) && command.name == "db") {
      std::string value;
      if (word == "--category") {
        if (i + 1 >= words.size()) {
          return Status::error("--category needs a number");
        }
        value = words[++i];
      } else {
        value = word.substr(std::string("--category=").size());
      }
      if (!parseNumber(value, &command.category)) {
        return Status::error("--category needs a number, not " + value);
      }
    } else {
      return Status::error(command.name + ": unknown option " + word);
    }
  }
  return command;
}

ExitStatus runConsole(std::istream& in, HostSession& session, std::ostream& out,
                      std::ostream& messages) {
  ExitStatus worst = ExitStatus::kDone;
  std::string line;
  while (std::getline(in, line)) {
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    Result<std::vector<std::string>> words = splitWords(line);
    Result<Command> command = words.ok() ? parseCommandWords(*words) : words.status();
    if (command.ok()) command->standardInputIsCommands = true;
    ExitStatus status = ExitStatus::kBadUsage;
    if (command.ok() && command->name == "console") {
      messages << "console: already in the console\n";
    } else if (command.ok()) {
      try {
        status = runCommand(*command, session, out, messages);
      } catch (const std::exception& exception) {
        messages << command->name << ": " << exception.what() << '\n';
        status = ExitStatus::kFailed;
      }
    } else {
      messages << command.status().message() << '\n';
    }
    out.flush();
    messages.flush();
    worst = worse(worst, status);
  }
  return worst;
}

}  // namespace vellum::hostapp
