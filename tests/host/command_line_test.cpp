// Reading vellum-host's command line by the command table: where program options may stand,
// what ends the options, which words are numbers, and what is refused, in the program's words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "host_runs.h"

namespace {

using vellum::hostapp::CommandLine;

// One command line and its outcome, flattened to text so that successes, help requests and errors
// fit the same table. The args hold only the words after the program's name.
struct LineCase {
  const char* name;
  std::vector<std::string> args;
  // What it reads as: "ask command arg|arg|..." ("run set a.bin|5"), or the error's start.
  const char* reading;
};

std::string readingOf(const vellum::Result<CommandLine>& line) {
  if (!line.ok()) return "error: " + line.status().message();
  // Indexed by the numeric value of ask, so these words must keep the order of that enum's values.
  // Reordering the enum without this list would mislabel the readings.
  const char* asks[] = {"run", "help", "command-help", "version"};
  std::string text = std::string(asks[static_cast<int>(line->ask)]) + " " + line->command.name;
  for (std::size_t i = 0; i < line->command.arguments.size(); ++i) {
    // A space comes before the first argument and a bar before each later one, so the limits
    // between arguments stay visible: del with -5 and 7 reads "run del -5|7".
    text += (i == 0 ? " " : "|") + line->command.arguments[i];
  }
  return text;
}

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, ReadsAsTheTableSays) {
  const LineCase& test = GetParam();
  const std::string reading = readingOf(vellum::hostapp::parseCommandLine(test.args));
  // Only the beginning is compared, so a row may give just the first part of a long error message.
  // It also lets "help" match when the command's name, and any text after it, follows.
  EXPECT_TRUE(reading.starts_with(test.reading)) << "read as: " << reading;
}

// Several rows mark a boundary. The lowest 64-bit number, -9223372036854775808, is accepted as an
// argument, while 9223372036854775808, one above the highest, is out of range. After list, --world
// is still a program option, but after call's words it is passed on as an argument; --help
// directly after call still asks for help.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(
        LineCase{"NegativeNumbersAreArguments",
                 {"del", "-5", "-9223372036854775808"},
                 "run del -5|-9223372036854775808"},
        LineCase{"DashIsAnArgument", {"render", "5", "-"}, "run render 5|-"},
        LineCase{"ProgramOptionAfterTheCommand", {"list", "--world", "w"}, "run list"},
        LineCase{"DoubleDashEndsTheOptions", {"add", "--", "--raw"}, "run add --raw"},
        LineCase{"CallKeepsEveryWord",
                 {"call", "Ns", "f", "--world", "[1,2]"},
                 "run call Ns|f|--world|[1,2]"},
        LineCase{"CallHelp", {"call", "--help"}, "command-help call"},
        LineCase{"ShortHelpOfACommand", {"set", "-h"}, "command-help set"},
        LineCase{"HelpBeforeTheCommand", {"--help", "frob"}, "help"},
        LineCase{"VersionAmongTheCommandsWords", {"list", "--version"}, "version"},
        LineCase{"ShortOption", {"list", "-l", "a.maps.json"}, "run list a.maps.json"},
        LineCase{"NumberOptionWithEquals", {"db", "--category=7", "keys"}, "run db keys"},
        LineCase{"UnknownCommand", {"lst"}, "error: unknown command 'lst'; did you mean 'list'?"},
        LineCase{"UnknownProgramOption",
                 {"--word", "w", "list"},
                 "error: unknown option '--word'; did you mean '--world'?"},
        LineCase{"OptionOfAnotherCommand",
                 {"set", "--poster", "a", "1"},
                 "error: unknown option '--poster' for set"},
        LineCase{"TooFew", {"render", "1"}, "error: render: needs NUMBER OUT (OUT is missing)"},
        LineCase{"TooMany",
                 {"set", "a", "1", "2"},
                 "error: set: takes at most 2 arguments (FILE NUMBER), not 3; '2' is one too "
                 "many"},
        LineCase{"EmptyArgument", {"del", "5", ""}, "error: del: NUMBER (argument 2) is empty"},
        LineCase{"EmptyFolderAfterEquals", {"--world=", "list"}, "error: --world needs a folder"},
        LineCase{"ValueMissing", {"list", "--newest"}, "error: --newest needs a number (N)"},
        LineCase{"NumberOutOfRange",
                 {"list", "--newest=9223372036854775808"},
                 "error: --newest: 9223372036854775808 is out of range"},
        LineCase{"NoCommand", {"--sync"}, "error: no command was given"}),
    vellum::testing::caseName<LineCase>);

TEST(CommandLineOptionsTest, ProgramOptionsReachTheSession) {
  // The line mixes both ways of giving a value, as the next word and after "=", and puts
  // --convert-any-size after the command to show that it still reaches the program's options.
  vellum::Result<CommandLine> line = vellum::hostapp::parseCommandLine(
      {"--world", "w", "--mods", "a", "--mods=b", "--clients", "0", "--no-level", "--sync",
       "--inbox=in", "list", "--convert-any-size"});
  // The checks below read through line, which holds a value only on success, so a failure must
  // stop the test here.
  ASSERT_TRUE(line.ok()) << line.status().message();
  EXPECT_EQ(line->options.worldDir, "w");
  // A repeated --mods adds a folder instead of replacing the one before, and the order given is
  // kept.
  EXPECT_EQ(line->options.modsDirs, (std::vector<std::filesystem::path>{"a", "b"}));
  // Zero clients is a valid value and must not be taken for a missing one.
  EXPECT_EQ(line->options.clients, 0);
  EXPECT_FALSE(line->options.runLevel);
  EXPECT_TRUE(line->options.syncWrites);
  EXPECT_TRUE(line->options.convertAnySize);
  EXPECT_EQ(line->options.inboxDir, std::filesystem::path("in"));
}

}  // namespace
