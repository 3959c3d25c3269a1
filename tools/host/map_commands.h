#pragma once

#include <iosfwd>

#include "command.h"

namespace vellum::hostapp {

// The commands that call Vellum's remote functions, each as session imported them. Results go
// to out, one a line, flushed at once; messages say why a call raised or answered an error
// value, and the status tells the worst that happened (exit_status.h).

// add FILE... (--no-alpha: addMapNoAlpha, --poster: runAddPoster): a new map from each pixel
// file, its number printed. Pictures and JSON text are refused before anything is stored unless
// command.raw; a stop signal ends the run after the file under way.
ExitStatus runAdd(const Command& command, HostSession& session, std::ostream& out,
                  std::ostream& messages);

// set FILE NUMBER: setMap with NUMBER, which must fit a signed 32-bit number; prints its answer.
ExitStatus runSet(const Command& command, HostSession& session, std::ostream& out,
                  std::ostream& messages);

// list: getMapList's numbers, oldest first, one a line (--newest N: the N made last); --long
// (long_list.h) adds what the posters' maps files tell of each, and a count.
ExitStatus runList(const Command& command, HostSession& session, std::ostream& out,
                   std::ostream& messages);

// del NUMBER...: delMap of each number, printing true or false.
ExitStatus runDel(const Command& command, HostSession& session, std::ostream& out,
                  std::ostream& messages);

// call NAMESPACE FUNCTION [ARG...]: any remote function, each ARG a JSON value; prints the
// answer as JSON.
ExitStatus runCall(const Command& command, HostSession& session, std::ostream& out,
                   std::ostream& messages);

}  // namespace vellum::hostapp
