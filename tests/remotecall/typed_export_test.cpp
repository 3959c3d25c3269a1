// The callers' header's own export: a caller's function, named by a Function constant, registered
// on behalf of the library that includes the header.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "remotecall/remote_call.h"
#include "vellum/remote_api.h"

namespace {

using RemoteCall::ValueType;

inline constexpr vellum::remote::Function<std::int64_t(const std::string&, std::int64_t)> kRepeat{
    "repeat", "TypedExportTest"};

// The base address of this test program's image, found without the header's help.
void* thisProgramBase() {
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&thisProgramBase), &info), 0);
  return info.dli_fbase;
}

TEST(TypedExportTest, RegistersInItsNamespaceForTheCallingLibrary) {
  int calls = 0;
  ASSERT_TRUE(vellum::remote::exportFunction(
      kRepeat, [&calls](const std::string& text, std::int64_t times) {
        ++calls;
        return static_cast<std::int64_t>(text.size()) * times;
      }));
  EXPECT_TRUE(RemoteCall::hasFunc("TypedExportTest", "repeat"));
  EXPECT_FALSE(RemoteCall::hasFunc(vellum::remote::kNamespace, "repeat"));

  EXPECT_EQ(vellum::remote::importFunction(kRepeat)("abc", 4), 12);
  auto raw = RemoteCall::importFunc("TypedExportTest", "repeat");
  EXPECT_EQ(raw({ValueType("ab")}), ValueType(false)) << "another count runs nothing";
  EXPECT_THROW(raw({ValueType(1), ValueType(2)}), std::bad_variant_access);
  EXPECT_EQ(calls, 1);

  EXPECT_FALSE(vellum::remote::exportFunction(kRepeat, [](const std::string&, std::int64_t) {
    return std::int64_t{0};
  })) << "the name is taken";
  EXPECT_EQ(vellum::remote::importFunction(kRepeat)("abc", 1), 3) << "the first one stays";

  EXPECT_EQ(vellum::remote::thisLibraryHandle(), thisProgramBase());
  EXPECT_EQ(RemoteCall::removeFuncsOf(thisProgramBase()), 1u);
  EXPECT_FALSE(RemoteCall::hasFunc("TypedExportTest", "repeat"));
}

}  // namespace
