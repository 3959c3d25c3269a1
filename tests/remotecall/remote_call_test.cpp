#include "remotecall/remote_call.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <thread>

namespace {

using RemoteCall::NumberType;
using RemoteCall::ValueType;

// Each test exports into a namespace of its own, withdrawn afterwards.
class RemoteCallFacilityTest : public ::testing::Test {
 protected:
  // Withdraws by owner, not by name, so an export under a second namespace goes too, and so does
  // one left by a test that stopped at a failed assertion.
  void TearDown() override { RemoteCall::removeFuncsOf(&handle_); }

  // Ret and Args are deduced from the std::function type, which a bare lambda would not allow;
  // that is why the tests wrap their lambdas first.
  template <class Ret, class... Args>
  bool exportTyped(const std::string& name, std::function<Ret(Args...)> function) {
    return RemoteCall::_exportAs<Ret, Args...>(nameSpace(), name, std::move(function), &handle_);
  }

  // Needs a running test, since there is no current test info outside one. Parameterised tests
  // carry their case in the name, so the cases get separate namespaces too.
  std::string nameSpace() const {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  ValueType call(const std::string& name, std::vector<ValueType> arguments) {
    return RemoteCall::importFunc(nameSpace(), name)(std::move(arguments));
  }

  // Its address serves as the owner handle; the value is not read.
  int handle_ = 0;
};

TEST_F(RemoteCallFacilityTest, DefaultValueIsFalse) { EXPECT_EQ(ValueType(), ValueType(false)); }

TEST_F(RemoteCallFacilityTest, NameIsTakenOncePerNamespace) {
  auto answer = [](const std::vector<ValueType>&) { return ValueType(1); };
  EXPECT_TRUE(RemoteCall::exportFunc(nameSpace(), "f", answer, &handle_));
  EXPECT_FALSE(RemoteCall::exportFunc(nameSpace(), "f", answer, &handle_));
  EXPECT_TRUE(RemoteCall::exportFunc(nameSpace() + "Other", "f", answer, &handle_));
  EXPECT_TRUE(RemoteCall::hasFunc(nameSpace(), "f"));
  EXPECT_TRUE(RemoteCall::removeFunc(nameSpace(), "f"));
  EXPECT_FALSE(RemoteCall::hasFunc(nameSpace(), "f"));
  EXPECT_FALSE(RemoteCall::removeFunc(nameSpace(), "f"));
  EXPECT_THROW(call("f", {}), std::invalid_argument);
}

// A name is its namespace and function name apart: "ab"::"c" and "a"::"bc" are two functions.
TEST_F(RemoteCallFacilityTest, NamespaceAndNameAreNotRunTogether) {
  auto one = [](const std::vector<ValueType>&) { return ValueType(1); };
  auto two = [](const std::vector<ValueType>&) { return ValueType(2); };
  EXPECT_TRUE(RemoteCall::exportFunc(nameSpace() + "ab", "c", one, &handle_));
  EXPECT_TRUE(RemoteCall::exportFunc(nameSpace() + "a", "bc", two, &handle_));
  EXPECT_FALSE(RemoteCall::hasFunc(nameSpace() + "abc", ""));
  EXPECT_EQ(RemoteCall::importFunc(nameSpace() + "ab", "c")({}).value, ValueType(1).value);
  EXPECT_EQ(RemoteCall::importFunc(nameSpace() + "a", "bc")({}).value, ValueType(2).value);
}

TEST_F(RemoteCallFacilityTest, ArgumentsArriveByPosition) {
  exportTyped("join",
              std::function<std::string(const std::string&, std::int32_t, const std::string&)>(
                  [](const std::string& a, std::int32_t b, const std::string& c) {
                    return a + std::to_string(b) + c;
                  }));
  auto join =
      RemoteCall::importAs<std::string(const std::string&, std::int32_t, const std::string&)>(
          nameSpace(), "join");
  EXPECT_EQ(join("left-", 7, "-right"), "left-7-right");
}

TEST_F(RemoteCallFacilityTest, WrongCountAnswersTheDefaultWithoutRunning) {
  int runs = 0;
  exportTyped("one", std::function<std::int64_t(std::int64_t)>([&runs](std::int64_t n) {
                ++runs;
                return n;
              }));
  // Too few and too many arguments both answer false, a value the caller could also get from a
  // real bool function, so the counter is what proves that nothing ran.
  EXPECT_EQ(call("one", {}), ValueType(false));
  EXPECT_EQ(call("one", {ValueType(1), ValueType(2)}), ValueType(false));
  EXPECT_EQ(runs, 0);
}

TEST_F(RemoteCallFacilityTest, WrongKindThrowsBeforeRunning) {
  int runs = 0;
  exportTyped("two", std::function<bool(const std::string&, std::int64_t)>(
                         [&runs](const std::string&, std::int64_t) { return ++runs > 0; }));
  // Each call passes two arguments, because a wrong count would answer false instead of throwing.
  // This one goes wrong at the second argument, the next two already at the first.
  EXPECT_THROW(call("two", {ValueType("ok"), ValueType("not a number")}), std::bad_variant_access);
  EXPECT_THROW(call("two", {ValueType(3), ValueType(3)}), std::bad_variant_access);
  EXPECT_THROW(call("two", {ValueType(true), ValueType(nullptr)}), std::bad_variant_access);
  EXPECT_EQ(runs, 0);
}

struct NarrowingCase {
  std::int64_t given;
  std::int32_t received;
};

class NarrowingTest : public RemoteCallFacilityTest,
                      public ::testing::WithParamInterface<NarrowingCase> {};

TEST_P(NarrowingTest, ThirtyTwoBitParameterTakesTheLowBits) {
  exportTyped("id", std::function<std::int64_t(std::int32_t)>([](std::int32_t n) { return n; }));
  // The function widens its parameter back to 64 bits, so the answer shows what arrived.
  EXPECT_EQ(call("id", {ValueType(GetParam().given)}),
            ValueType(NumberType(std::int64_t{GetParam().received},
                                 static_cast<double>(GetParam().received))));
}

// 2^32 + 5 keeps its low 32 bits, 5; 2^31 sets just the sign bit and becomes INT32_MIN; 2^32 - 1
// and INT64_MAX end in 32 ones and become -1; the low half of INT64_MIN is zero.
INSTANTIATE_TEST_SUITE_P(Edges, NarrowingTest,
                         ::testing::Values(NarrowingCase{5, 5}, NarrowingCase{-5, -5},
                                           NarrowingCase{(std::int64_t{1} << 32) + 5, 5},
                                           NarrowingCase{std::int64_t{1} << 31, INT32_MIN},
                                           NarrowingCase{(std::int64_t{1} << 32) - 1, -1},
                                           NarrowingCase{INT64_MIN, 0},
                                           NarrowingCase{INT64_MAX, -1}));

// A double given as a number: inside the 64-bit range its integer form is its value towards
// zero; outside it (or not a number) it has none, and an integer parameter refuses it as it
// refuses a value of the wrong kind.
struct DoubleCase {
  const char* name;
  double given;
  std::optional<std::int64_t> received;  // nothing: refused with std::bad_variant_access
};

class DoubleArgumentTest : public RemoteCallFacilityTest,
                           public ::testing::WithParamInterface<DoubleCase> {};

TEST_P(DoubleArgumentTest, IntegerParameterTakesItOrRefusesIt) {
  int runs = 0;
  exportTyped("wide", std::function<std::int64_t(std::int64_t)>([&runs](std::int64_t n) {
                ++runs;
                return n;
              }));
  exportTyped("narrow", std::function<std::int64_t(std::int32_t)>([&runs](std::int32_t n) {
                ++runs;
                return n;
              }));
  if (GetParam().received) {
    EXPECT_EQ(std::get<NumberType>(call("wide", {ValueType(GetParam().given)}).value).i,
              *GetParam().received);
  } else {
    EXPECT_THROW(call("wide", {ValueType(GetParam().given)}), std::bad_variant_access);
    EXPECT_THROW(call("narrow", {ValueType(GetParam().given)}), std::bad_variant_access);
    // Both functions count into runs, so one check covers the wide and the narrow refusal.
    EXPECT_EQ(runs, 0) << "the function ran on a number it could not take";
  }
}

// -2^63 is a double and equals INT64_MIN, so it is still in range, while 2^63 is one more than
// INT64_MAX and is not. Doubles just below 2^63 lie 1024 apart, so the highest one accepted is
// 2^63 - 1024, or 0x7FFFFFFFFFFFFC00.
INSTANTIATE_TEST_SUITE_P(Edges, DoubleArgumentTest,
                         ::testing::Values(DoubleCase{"Fraction", -2.75, -2},
                                           DoubleCase{"LowestInRange", -0x1p63, INT64_MIN},
                                           DoubleCase{"HighestInRange", 0x1.fffffffffffffp62,
                                                      0x7FFFFFFFFFFFFC00},
                                           DoubleCase{"TwoToThe63", 0x1p63, std::nullopt},
                                           DoubleCase{"Huge", 1e30, std::nullopt},
                                           DoubleCase{"HugeNegative", -1e30, std::nullopt},
                                           DoubleCase{"Infinity", HUGE_VAL, std::nullopt},
                                           DoubleCase{"NotANumber", NAN, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteCallFacilityTest, ResultsConvertToTheirKinds) {
  exportTyped("list", std::function<std::vector<std::int64_t>()>([] {
                return std::vector<std::int64_t>{INT64_MIN, 0, 9007199254740993};
              }));
  exportTyped("no", std::function<bool()>([] { return false; }));
  ValueType list = call("list", {});
  // A reference into list, which therefore has to outlive the checks below.
  const auto& items = std::get<RemoteCall::ArrayType>(list.value);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<NumberType>(items[0].value).i, INT64_MIN);
  EXPECT_EQ(std::get<NumberType>(items[2].value).i, 9007199254740993) << "integer form is exact";
  // 9007199254740993 is 2^53 + 1, which no double can hold; it rounds to 2^53, while the integer
  // form keeps the last 1.
  EXPECT_EQ(std::get<NumberType>(items[2].value).f, 9007199254740992.0);
  EXPECT_EQ(call("no", {}), ValueType(false));
  EXPECT_EQ((RemoteCall::importAs<std::vector<std::int64_t>()>(nameSpace(), "list")()),
            (std::vector<std::int64_t>{INT64_MIN, 0, 9007199254740993}));
}

struct MapsOnFire : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST_F(RemoteCallFacilityTest, ExceptionsReachTheCallerUnchanged) {
  exportTyped("fail", std::function<bool()>([]() -> bool { throw MapsOnFire("smoke"); }));
  auto fail = RemoteCall::importAs<bool()>(nameSpace(), "fail");
  try {
    fail();
    FAIL() << "no exception";
  } catch (const MapsOnFire& fire) {
    EXPECT_STREQ(fire.what(), "smoke");
  }
  exportTyped("fine", std::function<bool()>([] { return true; }));
  EXPECT_TRUE(RemoteCall::importAs<bool()>(nameSpace(), "fine")()) << "the facility goes on";
}

TEST_F(RemoteCallFacilityTest, RemoteFunctionMayCallAnother) {
  exportTyped("inner", std::function<std::int64_t()>([] { return 41; }));
  std::string ns = nameSpace();
  exportTyped("outer", std::function<std::int64_t()>([ns] {
                // The inner call starts while the outer one is still running on the same thread,
                // so whatever keeps calls one at a time must let that thread in again; otherwise
                // this would hang.
                return RemoteCall::importAs<std::int64_t()>(ns, "inner")() + 1;
              }));
  EXPECT_EQ(RemoteCall::importAs<std::int64_t()>(nameSpace(), "outer")(), 42);
}

TEST_F(RemoteCallFacilityTest, CallsRunOneAtATime) {
  int inside = 0;
  int overlaps = 0;
  exportTyped("critical", std::function<bool()>([&] {
                if (++inside > 1) ++overlaps;
                std::this_thread::yield();
                --inside;
                return true;
              }));
  auto critical = RemoteCall::importAs<bool()>(nameSpace(), "critical");
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) critical();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps, 0);
}

}  // namespace
