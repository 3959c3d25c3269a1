/*
 * Finds the name that a mistyped word was probably meant to be. closestName() goes through the
 * candidates in order, skips those whose length alone rules them out, and has editDistance()
 * measure the rest, keeping three rows of the distance table instead of all of it.
 */
#include "closest_name.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace vellum::hostapp {
namespace {

// Edits (insertions, deletions, substitutions, swaps of neighbours) that turn a into b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> twoBack(b.size() + 1);
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  // Row 0: turning an empty text into the first j letters of b takes j insertions.
  std::iota(previous.begin(), previous.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // Two neighbours in swapped order cost one edit on top of the row two back, so "lsit" is 1
      // away from "list" instead of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], twoBack[j - 2] + 1);
      }
    }
    // The rows move back by one, and the oldest becomes the next current, to be overwritten. The
    // row just finished is thus in previous, which is why the result is read from there.
    std::swap(twoBack, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace

std::optional<std::string> closestName(std::string_view word,
                                       const std::vector<std::string>& candidates) {
  // A word of 9 letters may be 3 edits off, one of 2 letters 1. Starting bestDistance one above
  // the limit lets a single strict comparison enforce the limit and keep the first of equals.
  const std::size_t allowed = std::max<std::size_t>(1, word.size() / 3);
  std::optional<std::string> best;
  std::size_t bestDistance = allowed + 1;
  for (const std::string& candidate : candidates) {
    // No fewer edits than the lengths differ by: a long word is not compared letter by letter.
    const std::size_t lengthDifference = word.size() > candidate.size()
                                             ? word.size() - candidate.size()
                                             : candidate.size() - word.size();
    if (lengthDifference >= bestDistance) continue;
    const std::size_t distance = editDistance(word, candidate);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

}  // namespace vellum::hostapp
