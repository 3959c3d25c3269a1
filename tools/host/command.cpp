/*
 * Reads a decimal 64-bit number from a text and accepts it just when the whole text was used.
 */
#include "command.h"

#include <charconv>

namespace vellum::hostapp {

bool parseNumber(const std::string& text, std::int64_t* number) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, *number);
  // "12x" stops at the x and is refused, though *number is 12 by then.
  return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace vellum::hostapp
