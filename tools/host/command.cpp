/*
 * Parses numbers given as text and words the complaint when one is unusable.
 */
#include "command.h"

#include <charconv>

#include "display_name.h"

namespace vellum::hostapp {

bool parseNumber(const std::string& text, std::int64_t* number) {
  const char* end = text.data() + text.size();
  // Trailing text fails the `stop` test, yet *number may already be overwritten: "12x" stores 12
  // and returns false.
  auto [stop, error] = std::from_chars(text.data(), end, *number);
  return !text.empty() && error == std::errc() && stop == end;
}

bool isWholeNumber(const std::string& text) {
  // A lone "-" has no digits after the sign and is refused.
  const std::size_t digits = text.starts_with('-') ? 1 : 0;
  return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

std::string shownNumber(const std::string& text) {
  return isWholeNumber(text) ? text : "'" + shortDisplayName(text) + "'";
}

std::string describeBadNumber(const std::string& text) {
  return shownNumber(text) + (isWholeNumber(text) ? " is out of range" : " is not a number");
}

}  // namespace vellum::hostapp
