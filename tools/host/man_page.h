// vellum-host's man page, made from the command table as its --help is (help_text.h), so that
// the page lists every option, command and argument the program takes.
#pragma once

#include <string>

namespace vellum::hostapp {

// The man page in roff: NAME, SYNOPSIS, DESCRIPTION, OPTIONS, COMMANDS (each with its arguments
// and options), EXIT STATUS, then extraSections (roff, as it is). date is the page's date as
// shown ("January 2027"), version the program's.
std::string manPage(const std::string& version, const std::string& date,
                    const std::string& extraSections);

}  // namespace vellum::hostapp
