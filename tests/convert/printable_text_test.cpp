// Names shown in messages and manifests: valid UTF-8 kept, anything else escaped.

#include <gtest/gtest.h>

#include "printable_text.h"

namespace vellum {
namespace {

TEST(PrintableTextTest, KeepsUtf8AndEscapesTheRest) {
  struct Case {
    const char* text;
    const char* shown;
  };
  for (const Case& c : {
           Case{"plain/name.png", "plain/name.png"},
           Case{"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xa8.png",
                "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xa8.png"},
           Case{"src\xff.png", "src\\xFF.png"},
           Case{"cut\xc3", "cut\\xC3"},                             // a sequence cut short
           Case{"\xe6\x97x", "\\xE6\\x97x"},                        // ... and followed by ASCII
           Case{"over\xc0\xaflong", "over\\xC0\\xAFlong"},          // an overlong '/'
           Case{"sur\xed\xa0\x80", "sur\\xED\\xA0\\x80"},           // a UTF-16 surrogate
           Case{"big\xf4\x90\x80\x80", "big\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
           Case{"two\nlines\t\x7f", "two\\x0Alines\\x09\\x7F"},
       }) {
    EXPECT_EQ(printableText(c.text), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace vellum
