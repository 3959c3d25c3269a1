// Text that is safe to show: file names are bytes, messages and JSON want UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vellum {

// `text` with every byte that is not part of a valid UTF-8 sequence, and every ASCII control
// character (newlines included), written as "\xHH" (two upper-case hex digits); valid UTF-8 is
// kept as it is. The result is valid UTF-8 on one line, so it can go into a message or a JSON
// string.
std::string printableText(std::string_view text);

}  // namespace vellum
