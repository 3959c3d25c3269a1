// vellum-host run as a separate process, the way the host, reliability and gallery tests run
// it: its command line, its answer's lines, and the row their case tables share with its check.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"

namespace vellum::testing {

// The program and the options each of its runs is given before the command.
struct HostProgram {
  std::string program;                    // vellum-host's path
  std::vector<std::string> options = {};  // e.g. {"--mods", DIR}

  // program --world world options... args...
  [[nodiscard]] std::vector<std::string> commandLine(const std::string& world,
                                                     const std::vector<std::string>& args) const;
  // Runs commandLine(world, args) with input on its standard input and waits for it.
  ProcessResult run(const std::string& world, const std::vector<std::string>& args,
                    const std::string& input = {}) const;
};

// Makes an empty world at world with program (a console given no lines), for the tests of
// commands that only read a world: they refuse a missing one.
void makeEmptyWorld(const std::string& program, const std::string& world);

// text's lines, each without its newline; a last line without one is left out.
std::vector<std::string> lines(const std::string& text);

// One run of vellum-host in a case table and what it must answer.
struct HostCase {
  const char* name;
  std::vector<std::string> args;  // with the placeholders the table's fixture replaces
  const char* out;                // standard output, a regular expression
  int exitCode;
  const char* errPart;  // found in standard error; empty: anything
};

// Expects result to be what test says: its output, exit status and part of standard error.
void expectAnswer(const ProcessResult& result, const HostCase& test);

inline void PrintTo(const HostCase& test, std::ostream* out) { *out << test.name; }

// A row's name as its test's name, for INSTANTIATE_TEST_SUITE_P.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace vellum::testing
