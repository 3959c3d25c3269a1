#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellum::hostapp {

// name as it may be shown in a message: unchanged when it is valid UTF-8 without control
// characters, otherwise with every byte that is not part of such text written as \xNN (and a
// backslash as \\), so that any file name can be told apart and never breaks the output.
std::string displayName(std::string_view name);

// As displayName(), of at most the first maxBytes bytes of text, followed by "... (N bytes)" when
// text is longer: for echoing what a person typed, which may be a whole file.
std::string shortDisplayName(std::string_view text, std::size_t maxBytes = 80);

}  // namespace vellum::hostapp
