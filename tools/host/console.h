#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "command.h"
#include "vellum/result.h"

namespace vellum::hostapp {

// Splits a console line into words: blanks separate them, 'single quotes' keep text as it is,
// "double quotes" keep it but for backslash escapes, a backslash outside quotes escapes the
// next character. An error for an unterminated quote.
Result<std::vector<std::string>> splitWords(const std::string& line);

// Reads commands from in, one a line (read by parseCommandWords() of command_line.h), runs each
// on session and flushes its results to out as soon as it is done. Blank lines and lines starting
// with # are skipped. Returns the worst status any command ended with, except that bad usage of one
// line does not stop the others.
ExitStatus runConsole(std::istream& in, HostSession& session, std::ostream& out,
                      std::ostream& messages);

}  // namespace vellum::hostapp
