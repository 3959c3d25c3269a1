#pragma once

#include <iosfwd>

#include "command.h"

namespace vellum::hostapp {

// add --poster BASE.json...: adds every face each poster manifest lists as a new map (with
// add --no-alpha, opaque), prints the numbers one a line in the manifest's order, and writes
// BASE.maps.json with each map's number, row and column. A poster whose manifest is bad adds
// nothing; one whose face fails to add has the maps already added for it deleted again and gets
// no maps manifest.
ExitStatus runAddPoster(const Command& command, HostSession& session, std::ostream& out,
                        std::ostream& messages);

// del --poster BASE.maps.json...: deletes every map each maps file lists, printing true or false
// for each as del does, says how many were deleted, and removes the maps file once none of its
// maps is stored. A maps file that cannot be read deletes nothing.
ExitStatus runDelPoster(const Command& command, HostSession& session, std::ostream& out,
                        std::ostream& messages);

}  // namespace vellum::hostapp
