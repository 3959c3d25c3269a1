// vellum-host given remote calls with the wrong number or kind of arguments, names that are not
// exported, and command lines it cannot parse: each answers as documented and the world still works.
#include <gtest/gtest.h>

#include "bad_input.h"

namespace vellum::testing {
namespace {

// The exit status tells the layers apart: 0 when the facility answered, even with false; 3 when
// the call raised or found no such function; 2 when the command line itself could not be used. A
// JSON array counts as one argument: setMap given [path, 3] has one argument instead of two and
// answers false, while addMap given [path] has the right count but the wrong kind and raises. The
// escaped quotes around @PIC make the expanded path a JSON string. Each row gets a fixture and
// world of its own, so the order of rows does not matter.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadInputCaseTest,
    ::testing::Values(
        // Another number of arguments: the adapter answers its default value, false.
        BadInputCase{"AddMapNone", {"call", "Vellum", "addMap"}, "false\n", 0, ""},
        BadInputCase{
            "AddMapTwo", {"call", "Vellum", "addMap", "\"@PIC\"", "\"@PIC\""}, "false\n", 0, ""},
        BadInputCase{"AddMapNoAlphaNone", {"call", "Vellum", "addMapNoAlpha"}, "false\n", 0, ""},
        BadInputCase{"AddMapNoAlphaTwo",
                     {"call", "Vellum", "addMapNoAlpha", "\"@PIC\"", "1"},
                     "false\n",
                     0,
                     ""},
        BadInputCase{"SetMapNone", {"call", "Vellum", "setMap"}, "false\n", 0, ""},
        BadInputCase{"SetMapOne", {"call", "Vellum", "setMap", "\"@PIC\""}, "false\n", 0, ""},
        BadInputCase{
            "SetMapThree", {"call", "Vellum", "setMap", "\"@PIC\"", "1", "2"}, "false\n", 0, ""},
        BadInputCase{"GetMapListOne", {"call", "Vellum", "getMapList", "1"}, "false\n", 0, ""},
        BadInputCase{"DelMapNone", {"call", "Vellum", "delMap"}, "false\n", 0, ""},
        BadInputCase{"DelMapTwo", {"call", "Vellum", "delMap", "1", "2"}, "false\n", 0, ""},
        // An argument of the wrong kind raises before the function runs.
        BadInputCase{"AddMapNumber", {"call", "Vellum", "addMap", "5"}, "", 3, kWrongKind},
        BadInputCase{"AddMapNull", {"call", "Vellum", "addMap", "null"}, "", 3, kWrongKind},
        BadInputCase{"AddMapArray", {"call", "Vellum", "addMap", "[\"@PIC\"]"}, "", 3, kWrongKind},
        BadInputCase{
            "AddMapNoAlphaBool", {"call", "Vellum", "addMapNoAlpha", "true"}, "", 3, kWrongKind},
        BadInputCase{
            "SetMapNumberFirst", {"call", "Vellum", "setMap", "1", "1"}, "", 3, kWrongKind},
        BadInputCase{"SetMapTextNumber",
                     {"call", "Vellum", "setMap", "\"@PIC\"", "\"1\""},
                     "",
                     3,
                     kWrongKind},
        BadInputCase{
            "SetMapObject", {"call", "Vellum", "setMap", "\"@PIC\"", "{}"}, "", 3, kWrongKind},
        BadInputCase{"DelMapText", {"call", "Vellum", "delMap", "\"5\""}, "", 3, kWrongKind},
        BadInputCase{"DelMapBool", {"call", "Vellum", "delMap", "true"}, "", 3, kWrongKind},
        BadInputCase{"DelMapNull", {"call", "Vellum", "delMap", "null"}, "", 3, kWrongKind},
        // Not a function, not JSON, not a command.
        BadInputCase{
            "UnknownFunction", {"call", "Vellum", "addMaps", "\"@PIC\""}, "", 3, "not exported"},
        BadInputCase{
            "UnknownNamespace", {"call", "Velum", "addMap", "\"@PIC\""}, "", 3, "not exported"},
        BadInputCase{"CallNoFunction", {"call", "Vellum"}, "", 2, "NAMESPACE FUNCTION"},
        BadInputCase{"CallArrayIsOneArgument",
                     {"call", "Vellum", "setMap", "[\"@PIC\",3]"},
                     "false\n",
                     0,
                     ""},
        BadInputCase{"NotJson", {"call", "Vellum", "delMap", "five"}, "", 2, "not a JSON value"},
        BadInputCase{"AddNoFile", {"add"}, "", 2, "FILE is required"},
        BadInputCase{"SetOneWord", {"set", "@PIC"}, "", 2, "FILE NUMBER"},
        BadInputCase{"SetThreeWords", {"set", "@PIC", "1", "2"}, "", 2, ""},
        BadInputCase{"SetNotANumber", {"set", "@PIC", "x"}, "", 2, "set: needs FILE NUMBER"},
        BadInputCase{"DelNoNumber", {"del"}, "", 2, "NUMBER is required"},
        BadInputCase{"DelNotANumber", {"del", "1", "x"}, "", 2, "del: not a number: x"},
        BadInputCase{"ListArgument", {"list", "1"}, "", 2, "not expected"},
        BadInputCase{"RenderOneWord", {"render", "1"}, "", 2, "NUMBER OUT"},
        BadInputCase{"UnknownCommand", {"frob"}, "", 2, ""}),
    caseName);

}  // namespace
}  // namespace vellum::testing
