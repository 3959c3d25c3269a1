/*
 * Checks the text form of map storage keys in both directions. Numbers are first turned into keys
 * and compared with literal text, then read back through both parsers after the prefix is cut off.
 * A table of texts then goes through the strict and the lenient parser side by side, showing where
 * they agree and where only the lenient one finds a number.
 */
#include "vellum/map_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using vellum::exactMapNumber;
using vellum::kMapKeyPrefix;
using vellum::leadingMapNumber;
using vellum::storedMapKey;

TEST(MapStorageKeyTest, IsPlainDecimalForEvery64BitNumber) {
  EXPECT_EQ(storedMapKey(42), "map_42");
  EXPECT_EQ(storedMapKey(0), "map_0");
  EXPECT_EQ(storedMapKey(-7), "map_-7");
  EXPECT_EQ(storedMapKey(INT64_MAX), "map_9223372036854775807");
  // The magnitude here is one more than INT64_MAX, so formatting by negating the signed value
  // first would overflow.
  EXPECT_EQ(storedMapKey(INT64_MIN), "map_-9223372036854775808");
}

TEST(MapStorageKeyTest, EveryWrittenKeyReadsBackAsItsNumber) {
  // The fourth value is -4294967295, whose low 32 bits are 1, so a step that narrowed to 32 bits
  // would be caught.
  for (std::int64_t mapId : {std::int64_t{0}, std::int64_t{42}, std::int64_t{-7},
                             -(std::int64_t{1} << 32) + 1, INT64_MAX, INT64_MIN}) {
    const std::string key = storedMapKey(mapId);
    ASSERT_TRUE(key.starts_with(kMapKeyPrefix)) << key;
    // An empty optional never equals a number, so a failed parse fails here even for 0.
    EXPECT_EQ(exactMapNumber(key.substr(kMapKeyPrefix.size())), mapId) << key;
    EXPECT_EQ(leadingMapNumber(key.substr(kMapKeyPrefix.size())), mapId) << key;
  }
}

// One text after "map_" and what each reading makes of it.
struct KeyReadingCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // A std::string, not a C string, so that a case can carry a NUL inside its text.
  std::string text;
  std::optional<std::int64_t> exact;    // exactMapNumber: the whole text, or nothing
  std::optional<std::int64_t> leading;  // leadingMapNumber: the front of it, as std::stoll
};

class KeyReadingTest : public ::testing::TestWithParam<KeyReadingCase> {};

TEST_P(KeyReadingTest, EachReadingTakesWhatItsCallerNeeds) {
  const KeyReadingCase& c = GetParam();
  EXPECT_EQ(exactMapNumber(c.text), c.exact) << '"' << c.text << '"';
  EXPECT_EQ(leadingMapNumber(c.text), c.leading) << '"' << c.text << '"';
}

// The NUL cases give their length explicitly and split the literal, because "\06" would be read as
// one octal escape. A number out of range gives nothing in either reading instead of being
// clamped, even with a letter after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeyReadingTest,
    ::testing::Values(
        KeyReadingCase{"Plain", "42", 42, 42}, KeyReadingCase{"Negative", "-7", -7, -7},
        KeyReadingCase{"LeadingZeros", "042", 42, 42},
        KeyReadingCase{"TrailingLetter", "7x", std::nullopt, 7},
        KeyReadingCase{"PlusSign", "+4", std::nullopt, 4},
        KeyReadingCase{"LeadingSpace", " 8", std::nullopt, 8},
        KeyReadingCase{"LeadingTabAndNewline", "\t\n9", std::nullopt, 9},
        KeyReadingCase{"TrailingSpace", "5 ", std::nullopt, 5},
        KeyReadingCase{"NulEndsTheNumber",
                       std::string("5\0"
                                   "6",
                                   3),
                       std::nullopt, 5},
        KeyReadingCase{"NulFirst",
                       std::string("\0"
                                   "5",
                                   2),
                       std::nullopt, std::nullopt},
        KeyReadingCase{"Empty", "", std::nullopt, std::nullopt},
        KeyReadingCase{"SpacesOnly", "  ", std::nullopt, std::nullopt},
        KeyReadingCase{"SignOnly", "-", std::nullopt, std::nullopt},
        KeyReadingCase{"PlusThenMinus", "+-3", std::nullopt, std::nullopt},
        KeyReadingCase{"MinusThenPlus", "-+3", std::nullopt, std::nullopt},
        KeyReadingCase{"SpaceAfterSign", "- 3", std::nullopt, std::nullopt},
        KeyReadingCase{"Letters", "abc", std::nullopt, std::nullopt},
        KeyReadingCase{"Largest", "9223372036854775807", INT64_MAX, INT64_MAX},
        KeyReadingCase{"Smallest", "-9223372036854775808", INT64_MIN, INT64_MIN},
        KeyReadingCase{"OneAboveLargest", "9223372036854775808", std::nullopt, std::nullopt},
        KeyReadingCase{"OneBelowSmallest", "-9223372036854775809", std::nullopt, std::nullopt},
        KeyReadingCase{"TooLargeThenLetter", "99999999999999999999x", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
