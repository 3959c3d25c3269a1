// The help and the man page made from the command table: every option, command and argument the
// table gives is in them, by its name, and nothing of another formatter's notation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_table.h"
#include "help_text.h"
#include "man_page.h"

namespace {

using vellum::hostapp::CommandEntry;
using vellum::hostapp::CommandOption;
using vellum::hostapp::CommandWord;

// name as the man page's roff writes it.
std::string inRoff(const std::string& name) {
  std::string escaped;
  // Every hyphen gains a backslash, so "--no-alpha" becomes "\-\-no\-alpha". Searching the page
  // for the plain name would miss it.
  for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  return escaped;
}

// Every name entry's help must show: its options (and short names) and its arguments.
std::vector<std::string> namesOf(const CommandEntry& entry) {
  std::vector<std::string> names{entry.name};
  for (const CommandOption& option : entry.options) {
    names.emplace_back(option.name);
    // An option without a short name has a null pointer here, which must not be turned into a
    // string.
    if (option.shortName != nullptr) names.emplace_back(option.shortName);
  }
  for (const CommandWord& word : entry.words) names.emplace_back(word.name);
  return names;
}

// These fragments are matched anywhere and with their case, so an argument named TEXT, or a help
// sentence with REQUIRED in capitals, would fail the tests too.
void expectNoForeignNotation(const std::string& text) {
  for (const char* artefact : {"(2x)", "(0x)", " x 2", "TEXT", "REQUIRED", ":INT"}) {
    EXPECT_EQ(text.find(artefact), std::string::npos) << artefact << " in:\n" << text;
  }
}

TEST(HelpTextTest, EveryCommandsHelpNamesAllItTakes) {
  for (const CommandEntry& entry : vellum::hostapp::commandTable()) {
    const std::string help = vellum::hostapp::commandHelp(entry);
    for (const std::string& name : namesOf(entry)) {
      // The whole help is printed on failure, since a name alone would not show what was written
      // in its place.
      EXPECT_NE(help.find(name), std::string::npos) << name << " in " << entry.name << ":\n"
                                                    << help;
    }
    expectNoForeignNotation(help);
  }
}

TEST(HelpTextTest, ProgramHelpAndManPageListEveryOptionCommandAndArgument) {
  const std::string help = vellum::hostapp::programHelp();
  const std::string page = vellum::hostapp::manPage("1.0", "January 2027", "");
  // Names are gathered once and then looked for in both texts, so a new table entry is checked in
  // the help and the man page without any change here.
  std::vector<std::string> names;
  for (const vellum::hostapp::ProgramOption& option : vellum::hostapp::programOptions()) {
    names.emplace_back(option.name);
  }
  for (const CommandEntry& entry : vellum::hostapp::commandTable()) {
    for (const std::string& name : namesOf(entry)) names.push_back(name);
    // The usage line must stand in the program's help word for word, which also ties its order and
    // brackets to the table.
    EXPECT_NE(help.find(vellum::hostapp::usageLine(entry)), std::string::npos) << entry.name;
  }
  for (const std::string& name : names) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
    // The page is searched for the escaped form, the help above for the plain one.
    EXPECT_NE(page.find(inRoff(name)), std::string::npos) << name;
  }
  expectNoForeignNotation(help);
  expectNoForeignNotation(page);
  EXPECT_NE(page.find(".SH \"EXIT STATUS\""), std::string::npos);
}

TEST(HelpTextTest, UsageMarksOptionalAndRepeatedWords) {
  // Nested brackets mean that FILE can be given only after KEY, while ACTION is required.
  EXPECT_EQ(vellum::hostapp::usageLine(*vellum::hostapp::findCommand("db")),
            "db [--category N] ACTION [KEY [FILE]]");
  // Dots inside the brackets allow no ARG at all; in add's line below, FILE... stands outside
  // brackets and needs at least one.
  EXPECT_EQ(vellum::hostapp::usageLine(*vellum::hostapp::findCommand("call")),
            "call NAMESPACE FUNCTION [ARG...]");
  EXPECT_EQ(vellum::hostapp::usageLine(*vellum::hostapp::findCommand("add")),
            "add [--no-alpha] [--poster] [--raw] [--replace] FILE...");
}

}  // namespace
