#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "exit_status.h"
#include "mc/level_storage.h"

namespace vellum::hostapp {

class HostSession;

// One command of vellum-host, as given on its command line or on a console line.
struct Command {
  std::string name;                    // add, set, list, del, call, render, gallery, db
  std::vector<std::string> arguments;  // positional arguments after the name
  bool noAlpha = false;                // add --no-alpha
  bool poster = false;                 // add --poster: the arguments are poster manifests
  bool raw = false;      // add, set: store a file's bytes even when it is a picture or JSON text
  bool replace = false;  // add --poster --replace: write over a maps file already there
  std::int64_t category = static_cast<std::int32_t>(kMapCategory);  // db --category N
  std::int64_t newest = -1;  // list --newest N: only the N made last; -1: every map
  bool longList = false;     // list --long: each map's poster and place, and a count
  bool helpAsked = false;    // --help or -h among the words: the command's help, nothing run
  // The console's standard input holds its commands, so no value is read from it there.
  bool standardInputIsCommands = false;
};

// Reads the whole of text as a decimal 64-bit number ("-7" included).
bool parseNumber(const std::string& text, std::int64_t* number);

// Whether text is a decimal whole number, in range or not: an optional '-', then digits.
bool isWholeNumber(const std::string& text);

// text as a message shows a word given for a number: a whole number as it is, anything else
// quoted (shortened, escaped), so that an empty word shows as ''.
std::string shownNumber(const std::string& text);

// Why text is no 64-bit number: "'abc' is not a number", "'' is not a number" or
// "99999999999999999999 is out of range".
std::string describeBadNumber(const std::string& text);

}  // namespace vellum::hostapp
