// Telling what a mistyped word on vellum-convert's command line was meant to be.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum {

// The candidate closest to `word` in edit distance when it is close enough to be what was meant
// (at most a third of the word's length away, at least one edit allowed); the first of equally
// close ones. Nothing otherwise.
std::optional<std::string> closestOption(std::string_view word,
                                         const std::vector<std::string>& candidates);

}  // namespace vellum
