#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::hostapp {

// The candidate closest to word in edit distance, when it is close enough to be what was meant
// (at most a third of word's length away, and at least one edit allowed); the first of equally
// close ones. Nothing otherwise.
std::optional<std::string> closestName(std::string_view word,
                                       const std::vector<std::string>& candidates);

}  // namespace vellum::hostapp
