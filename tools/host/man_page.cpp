#include "man_page.h"

#include <string>
#include <string_view>

#include "command_table.h"
#include "help_text.h"

namespace vellum::hostapp {
namespace {

// text as roff shows it literally: backslashes and minus signs escaped, a leading dot or quote
// kept from reading as a request.
std::string roff(std::string_view text) {
  std::string result;
  for (const char c : text) {
    if (c == '\\') {
      result += "\\e";
    } else if (c == '-') {
      result += "\\-";
    } else {
      result += c;
    }
  }
  if (!result.empty() && (result[0] == '.' || result[0] == '\'')) result.insert(0, "\\&");
  return result;
}

std::string bold(std::string_view text) { return "\\fB" + roff(text) + "\\fR"; }

std::string item(const std::string& head, std::string_view help) {
  return ".TP\n" + head + '\n' + roff(help) + '\n';
}

}  // namespace

std::string manPage(const std::string& version, const std::string& date,
                    const std::string& extraSections) {
  std::string page = ".\\\" Made from vellum-host's command table at build time; do not edit.\n";
  page += ".TH VELLUM\\-HOST 1 \"" + date + "\" \"vellum-host " + roff(version) +
          "\" \"User Commands\"\n";
  page +=
      ".SH NAME\nvellum\\-host \\- run the game server with its mods and call Vellum's "
      "functions\n";
  page +=
      ".SH SYNOPSIS\n.B vellum\\-host\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR "
      "[\\fIARGUMENTS\\fR]\n.br\n.B vellum\\-host\n\\fICOMMAND\\fR \\fB\\-\\-help\\fR\n";
  page += ".SH DESCRIPTION\n" + roff(programSummary()) + '\n';
  page += ".SH OPTIONS\n";
  for (const ProgramOption& option : programOptions()) {
    std::string head = bold(option.name);
    if (option.value != nullptr) head += " \\fI" + roff(option.value) + "\\fR";
    page += item(head, option.help);
  }
  page += ".SH COMMANDS\n";
  for (const CommandEntry& entry : commandTable()) {
    page += ".SS \"" + roff(usageLine(entry)) + "\"\n" + roff(entry.help) + '\n';
    for (const CommandWord& word : entry.words) {
      page += item("\\fI" + roff(word.name) + "\\fR", wordHelp(word));
    }
    for (const CommandOption& option : entry.options) {
      page += item(bold(optionName(option)), option.help);
    }
  }
  page += ".SH \"EXIT STATUS\"\n" + roff(exitStatusText()) + '\n';
  return page + extraSections;
}

}  // namespace vellum::hostapp
