// Parsing colours given on a command line.
#pragma once

#include <string_view>

#include "rgba_picture.h"
#include "vellum/result.h"

namespace vellum {

// Parses `text` as a CSS colour name (any case, e.g. "red", "RebeccaPurple"; opaque),
// "#RRGGBB" (opaque), "#RRGGBBAA" (hex digits, any case) or "transparent" (any case; all
// channels zero). Returns an error naming `text` for anything else.
Result<Rgba> parseColour(std::string_view text);

}  // namespace vellum
