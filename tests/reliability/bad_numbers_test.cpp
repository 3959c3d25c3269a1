// vellum-host given map numbers at the edges of 32 and 64 bits and past them: each answers as
// documented and the world still works.
#include <gtest/gtest.h>

#include "bad_input.h"
#include "vellum/remote_api.h"

namespace vellum::testing {
namespace {

// Expected where set refuses a number wider than 32 bits, with status 2 and nothing on standard
// output. The refusal matters for a number such as 4294967301, which is 4294967296 + 5: cut to its
// low 32 bits it would become 5, and another map would be written. The console test searches for
// the same range text, so a change of wording affects both.
constexpr const char* kSetRange =
    "set: the map number must be a whole number from -2147483648 to 2147483647";
// Expected where a raw call is given a number that no signed 64-bit integer holds, alone or inside
// an array. The smallest such number in the table is 9223372036854775808, one more than the
// largest signed value. The del command words its own refusal differently, as DelPastInt64 shows.
constexpr const char* kBeyondInt64 = "is outside the signed 64-bit range";

// The status tells how far a number got. Status 2 with no output means it was refused as an
// argument. DelInt64Max is in range but names no stored map, so del answers false with status 4,
// and render reports a map that is not stored with status 1. In CallSetMapFraction 6.75 becomes 6:
// the fraction is dropped, not rounded. Rows ending in @PIC are also rendered under the number
// they printed, so CallSetMapTwoToThe32PlusFive proves that the picture really is in map 5.
INSTANTIATE_TEST_SUITE_P(
    NumberEdges, BadInputCaseTest,
    ::testing::Values(
        BadInputCase{"SetInt32Max", {"set", "@PIC", "2147483647"}, "2147483647\n", 0, "", "@PIC"},
        BadInputCase{"SetInt32Min", {"set", "@PIC", "-2147483648"}, "-2147483648\n", 0, "", "@PIC"},
        // set takes what setMap takes, a signed 32-bit number, and refuses a wider one.
        BadInputCase{"SetInt32MaxPlusOne", {"set", "@PIC", "2147483648"}, "", 2, kSetRange},
        BadInputCase{"SetInt32MinMinusOne", {"set", "@PIC", "-2147483649"}, "", 2, kSetRange},
        BadInputCase{"SetTwoToThe32PlusFive", {"set", "@PIC", "4294967301"}, "", 2, kSetRange},
        BadInputCase{"SetInt64Max", {"set", "@PIC", "9223372036854775807"}, "", 2, kSetRange},
        BadInputCase{"SetPastInt64", {"set", "@PIC", "9223372036854775808"}, "", 2, kSetRange},
        // A successful setMap of map -1 answers -1; the host tells it from a failure.
        BadInputCase{"SetMinusOne", {"set", "@PIC", "-1"}, "-1\n", 0, "", "@PIC"},
        BadInputCase{"SetMinusTwo", {"set", "@PIC", "-2"}, "-2\n", 0, "", "@PIC"},
        // Without a level setMap answers -2 whatever the number: map -2 is not told apart.
        BadInputCase{"SetMinusTwoWithoutALevel",
                     {"--no-level", "set", "@PIC", "-2"},
                     "-2\n",
                     4,
                     "no level is running"},
        BadInputCase{"SetMinusOneWithoutALevel",
                     {"--no-level", "set", "@PIC", "-1"},
                     "-2\n",
                     4,
                     "no level is running"},
        BadInputCase{"CallSetMapFraction",
                     {"call", remote::kNamespace, remote::kSetMap.name, "\"@PIC\"", "6.75"},
                     "6\n",
                     0,
                     "",
                     "@PIC"},
        // The raw call keeps the facility's conversion: the low 32 bits.
        BadInputCase{"CallSetMapTwoToThe32PlusFive",
                     {"call", remote::kNamespace, remote::kSetMap.name, "\"@PIC\"", "4294967301"},
                     "5\n",
                     0,
                     "",
                     "@PIC"},
        BadInputCase{
            "CallSetMapUint64Max",
            {"call", remote::kNamespace, remote::kSetMap.name, "\"@PIC\"", "18446744073709551615"},
            "",
            2,
            kBeyondInt64},
        BadInputCase{"DelInt64Max", {"del", "9223372036854775807"}, "false\n", 4, ""},
        BadInputCase{"DelInt64Min", {"del", "-9223372036854775808"}, "false\n", 4, ""},
        BadInputCase{"DelPastInt64", {"del", "-9223372036854775809"}, "", 2, "is out of range"},
        BadInputCase{"CallDelMapUint64Max",
                     {"call", remote::kNamespace, remote::kDelMap.name, "18446744073709551615"},
                     "",
                     2,
                     kBeyondInt64},
        BadInputCase{"CallDelMapTwoToThe63",
                     {"call", remote::kNamespace, remote::kDelMap.name, "9223372036854775808"},
                     "",
                     2,
                     kBeyondInt64},
        BadInputCase{"CallDelMapInArray",
                     {"call", remote::kNamespace, remote::kDelMap.name, "[18446744073709551615]"},
                     "",
                     2,
                     kBeyondInt64},
        BadInputCase{"RenderInt64Max",
                     {"render", "9223372036854775807", "@OUT"},
                     "",
                     1,
                     "no stored map 9223372036854775807"},
        BadInputCase{"RenderInt64Min",
                     {"render", "-9223372036854775808", "@OUT"},
                     "",
                     1,
                     "no stored map -9223372036854775808"}),
    caseName<BadInputCase>);

}  // namespace
}  // namespace vellum::testing
