// vellum-host given map numbers at the edges of 32 and 64 bits and past them: each answers as
// documented and the world still works.
#include <gtest/gtest.h>

#include "bad_input.h"
#include "vellum/remote_api.h"

namespace vellum::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(
    NumberEdges, BadInputCaseTest,
    ::testing::Values(
        BadInputCase{"SetInt32Max", {"set", "@PIC", "2147483647"}, "2147483647\n", 0, "", "@PIC"},
        BadInputCase{"SetInt32Min", {"set", "@PIC", "-2147483648"}, "-2147483648\n", 0, "", "@PIC"},
        // setMap takes the low 32 bits of a wider number, as two's complement.
        BadInputCase{
            "SetInt32MaxPlusOne", {"set", "@PIC", "2147483648"}, "-2147483648\n", 0, "", "@PIC"},
        BadInputCase{"SetUint32MaxIsMinusOne", {"set", "@PIC", "4294967295"}, "-1\n", 4, ""},
        BadInputCase{"SetTwoToThe32PlusFive", {"set", "@PIC", "4294967301"}, "5\n", 0, "", "@PIC"},
        BadInputCase{
            "SetInt64MaxIsMinusOne", {"set", "@PIC", "9223372036854775807"}, "-1\n", 4, ""},
        BadInputCase{"SetInt64Min", {"set", "@PIC", "-9223372036854775808"}, "0\n", 0, "", "@PIC"},
        BadInputCase{"SetPastInt64",
                     {"set", "@PIC", "9223372036854775808"},
                     "",
                     2,
                     "set: needs FILE NUMBER"},
        BadInputCase{"CallSetMapFraction",
                     {"call", remote::kNamespace, remote::kSetMap.name, "\"@PIC\"", "6.75"},
                     "6\n",
                     0,
                     "",
                     "@PIC"},
        BadInputCase{
            "CallSetMapUint64Max",
            {"call", remote::kNamespace, remote::kSetMap.name, "\"@PIC\"", "18446744073709551615"},
            "-1\n",
            0,
            ""},
        BadInputCase{"DelInt64Max", {"del", "9223372036854775807"}, "false\n", 4, ""},
        BadInputCase{"DelInt64Min", {"del", "-9223372036854775808"}, "false\n", 4, ""},
        BadInputCase{"DelPastInt64", {"del", "-9223372036854775809"}, "", 2, "not a number"},
        BadInputCase{"CallDelMapUint64Max",
                     {"call", remote::kNamespace, remote::kDelMap.name, "18446744073709551615"},
                     "false\n",
                     0,
                     ""},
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
    caseName);

}  // namespace
}  // namespace vellum::testing
