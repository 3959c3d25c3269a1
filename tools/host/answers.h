#pragma once

#include <iosfwd>
#include <string_view>

#include "vellum/result.h"

namespace vellum::hostapp {

// Writes line and a newline to out and flushes it at once, so that the answer has reached
// whoever reads it (a terminal, a pipe, a file) before anything else is done. An error saying
// why when it could not be written: a full device, a closed pipe, a closed standard output.
Status writeAnswer(std::ostream& out, std::string_view line);

}  // namespace vellum::hostapp
