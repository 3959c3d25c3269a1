// Which stored maps a stopped run names as perhaps unread: from where standard output's pipe
// stands (bytes still unread, whether its reader may die holding what it took).
#include "run_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vellum::hostapp::MadeMap;
using vellum::hostapp::unconfirmedMaps;

// Five maps, each line 12 bytes; map 3's line went into an empty pipe; a poster's map between.
std::vector<MadeMap> madeMaps() {
  std::vector<MadeMap> made;
  for (std::int64_t i = 1; i <= 5; ++i) {
    made.push_back({.id = -i,
                    .source = "f.bin",
                    .printedTo = 12 * static_cast<std::uint64_t>(i),
                    .startsRead = i == 3});
  }
  made.insert(made.begin() + 2, {.id = -100, .source = "w-0-0.bin", .inMapsFile = true});
  return made;
}

struct UnconfirmedCase {
  const char* name;
  std::uint64_t unread;
  bool readerAtRisk;
  std::vector<std::int64_t> named;
};

class UnconfirmedTest : public ::testing::TestWithParam<UnconfirmedCase> {};

TEST_P(UnconfirmedTest, NamesTheMapsWhoseLinesMayNotHaveBeenRead) {
  std::vector<std::int64_t> named;
  for (const MadeMap& map :
       unconfirmedMaps(madeMaps(), 60, GetParam().unread, GetParam().readerAtRisk)) {
    named.push_back(map.id);
  }
  EXPECT_EQ(named, GetParam().named);
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, UnconfirmedTest,
    ::testing::Values(UnconfirmedCase{"AllRead", 0, false, {}},
                      UnconfirmedCase{"TwoLinesUnread", 24, false, {-4, -5}},
                      UnconfirmedCase{"PartOfALineUnread", 1, false, {-5}},
                      // The reader's last read began with map 3's line.
                      UnconfirmedCase{"ReaderMayDieHoldingItsLastRead", 12, true, {-3, -4, -5}},
                      UnconfirmedCase{"ReaderGoneAllRead", 0, true, {-3, -4, -5}},
                      UnconfirmedCase{"MoreUnreadThanAnswered", 500, false, {-1, -2, -3, -4, -5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnconfirmedMapsTest, AMapNeverPrintedIsAlwaysNamed) {
  std::vector<MadeMap> made = madeMaps();
  made.push_back({.id = -6, .source = "g.bin"});
  const std::vector<MadeMap> named = unconfirmedMaps(made, 60, 0, false);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].id, -6);
}

}  // namespace
