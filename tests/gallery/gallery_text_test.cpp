// The gallery's text-only parts: the order maps were made in, told from their numbers, and
// names made safe for the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gallery_page.h"
#include "map_order.h"

namespace {

using vellum::hostapp::escapeHtml;
using vellum::hostapp::madeEarlier;

// Every kind of number, in the order it was made: an earlier version's counter, then this
// version's starts (the first start's numbers up to the last before the 32-bit range, then a
// later start, then the last start there can be), then the numbers callers chose.
TEST(MadeOrderTest, SortsNumbersInTheOrderTheyWereMade) {
  const std::vector<std::int64_t> made = {
      4294967296,  4294967297,  8589934592,  INT64_MAX, -4294967295,   -4294967294,
      -2147483649, -8589934591, -8589934590, INT64_MIN, INT64_MIN + 1, INT32_MIN,
      -5,          0,           5,           INT32_MAX, 4294967295};
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_FALSE(madeEarlier(made[i], made[i])) << made[i];
    for (std::size_t j = i + 1; j < made.size(); ++j) {
      EXPECT_TRUE(madeEarlier(made[i], made[j])) << made[i] << " before " << made[j];
      EXPECT_FALSE(madeEarlier(made[j], made[i])) << made[j] << " after " << made[i];
    }
  }
  std::vector<std::int64_t> shuffled = made;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::sort(shuffled.begin(), shuffled.end(), madeEarlier);
  EXPECT_EQ(shuffled, made);
}

TEST(EscapeHtmlTest, KeepsTextAndMarkupOut) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"mural.png", "mural.png"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"\"wall\" & co", "&quot;wall&quot; &amp; co"},
      {"café ✓ 😀", "café ✓ 😀"},  // UTF-8 kept
      {"a\xff"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                                     // a byte that starts nothing
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"end\xE2\x9C", "end\xEF\xBF\xBD\xEF\xBF\xBD"},            // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(escapeHtml(c.text), c.escaped) << c.text;
}

}  // namespace
