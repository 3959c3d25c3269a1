#pragma once

#include <iosfwd>

#include "command.h"

namespace vellum::hostapp {

// render NUMBER OUT: the stored face of map NUMBER to OUT, as PNG when OUT ends in .png,
// otherwise as a pixel file. OUT is written as resolveOutput() tells ("-" goes to out).
ExitStatus runRender(const Command& command, HostSession& session, std::ostream& out,
                     std::ostream& messages);

// gallery DIR [POSTER.maps.json...]: DIR/index.html and one PNG per stored map, the posters
// assembled at the top.
ExitStatus runGallery(const Command& command, HostSession& session, std::ostream& out,
                      std::ostream& messages);

}  // namespace vellum::hostapp
