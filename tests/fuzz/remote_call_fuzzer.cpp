// The typed export adapters of the five signatures Vellum exports, called through the facility
// with any number of arguments of any kind: another count answers the default value and runs
// nothing; a wrong kind raises std::bad_variant_access and runs nothing; otherwise the function
// runs once with the converted arguments and its result comes back converted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "remotecall/remote_call.h"
#include "vellum/remote_api.h"

namespace {

using RemoteCall::ArrayType;
using RemoteCall::NumberType;
using RemoteCall::ObjectType;
using RemoteCall::ValueType;

// Reads the fuzz input front to back; past its end every read yields zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::uint64_t word() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | byte();
    return value;
  }
  std::string text() {
    std::size_t length = byte() % 24;
    std::string result;
    for (std::size_t i = 0; i < length; ++i) result.push_back(static_cast<char>(byte()));
    return result;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

ValueType makeValue(Input& input, int depth) {
  switch (input.byte() % (depth < 3 ? 8 : 6)) {
    case 0:
      return ValueType(input.byte() % 2 == 1);
    case 1:
      return ValueType(nullptr);
    case 2: {  // a whole number, both forms agreeing
      return ValueType(static_cast<std::int64_t>(input.word()));
    }
    case 3: {  // any pair of forms, as another plugin may send
      auto integer = static_cast<std::int64_t>(input.word());
      std::uint64_t bits = input.word();
      double floating = 0;
      std::memcpy(&floating, &bits, sizeof floating);
      return ValueType(NumberType(integer, floating));
    }
    case 4:
    case 5:
      return ValueType(input.text());
    case 6: {
      ArrayType array(input.byte() % 4);
      for (auto& item : array) item = makeValue(input, depth + 1);
      return ValueType(std::move(array));
    }
    default: {
      ObjectType object;
      for (int i = input.byte() % 4; i > 0; --i) object[input.text()] = makeValue(input, depth + 1);
      return ValueType(std::move(object));
    }
  }
}

// What the exported functions were last called with.
struct Seen {
  int calls = 0;
  std::vector<ValueType> arguments;
};
Seen seen;

constexpr const char* kNamespace = "VellumFuzz";
// Vellum's five names, in a namespace of the fuzzer's own.
constexpr const auto& kNames = vellum::remote::kFunctionNames;

std::int64_t fromPath(const std::string& path) {
  return path.empty() ? -1 : static_cast<std::int64_t>(path.size()) * (path[0] | 1);
}

bool exportAll() {
  int handle = 0;
  bool ok = true;
  ok &= RemoteCall::_exportAs(kNamespace, kNames[0],
                              std::function<bool(std::int64_t)>([](std::int64_t mapId) {
                                ++seen.calls;
                                seen.arguments = {mapId};
                                return mapId % 3 == 0;
                              }),
                              &handle);
  ok &= RemoteCall::_exportAs(kNamespace, kNames[1], std::function<std::vector<std::int64_t>()>([] {
                                ++seen.calls;
                                seen.arguments = {};
                                return std::vector<std::int64_t>{INT64_MIN, -1, 0, INT64_MAX};
                              }),
                              &handle);
  for (const char* name : {kNames[2], kNames[3]}) {
    ok &= RemoteCall::_exportAs(
        kNamespace, name,
        std::function<std::int64_t(const std::string&)>([](const std::string& path) {
          ++seen.calls;
          seen.arguments = {path};
          return fromPath(path);
        }),
        &handle);
  }
  ok &= RemoteCall::_exportAs(kNamespace, kNames[4],
                              std::function<std::int64_t(const std::string&, std::int32_t)>(
                                  [](const std::string& path, std::int32_t id) {
                                    ++seen.calls;
                                    seen.arguments = {path, id};
                                    return std::int64_t{id};
                                  }),
                              &handle);
  return ok;
}

// A number an integer parameter takes: its floating form lies in the signed 64-bit range, or its
// integer form stands exactly for it. Others (2^63 and beyond, infinities, NaN with a made-up
// integer form) are refused like a wrong kind.
bool isNumber(const ValueType& value) {
  if (!std::holds_alternative<NumberType>(value.value)) return false;
  const NumberType& number = std::get<NumberType>(value.value);
  constexpr double kTwoToThe63 = 9223372036854775808.0;
  return (number.f >= -kTwoToThe63 && number.f < kTwoToThe63) ||
         static_cast<double>(number.i) == number.f;
}
bool isText(const ValueType& value) { return std::holds_alternative<std::string>(value.value); }

// The low 32 bits of a number's integer form, as two's complement.
std::int32_t low32(const ValueType& value) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::get<NumberType>(value.value).i)));
}

// What a call of function `index` with arguments must give, or nothing when it must raise.
std::optional<ValueType> expectedResult(int index, const std::vector<ValueType>& arguments,
                                        std::vector<ValueType>* passed) {
  switch (index) {
    case 0: {
      if (!isNumber(arguments[0])) return std::nullopt;
      std::int64_t mapId = std::get<NumberType>(arguments[0].value).i;
      *passed = {mapId};
      return ValueType(mapId % 3 == 0);
    }
    case 1:
      *passed = {};
      return ValueType(ArrayType{INT64_MIN, -1, 0, INT64_MAX});
    case 2:
    case 3: {
      if (!isText(arguments[0])) return std::nullopt;
      const std::string& path = std::get<std::string>(arguments[0].value);
      *passed = {path};
      return ValueType(fromPath(path));
    }
    default: {
      if (!isText(arguments[0]) || !isNumber(arguments[1])) return std::nullopt;
      std::int32_t id = low32(arguments[1]);
      *passed = {std::get<std::string>(arguments[0].value), id};
      return ValueType(std::int64_t{id});
    }
  }
}

constexpr std::size_t kArity[] = {1, 0, 1, 1, 2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool exported = exportAll();
  if (!exported) std::abort();
  Input input(data, size);
  const int index = input.byte() % 5;
  std::vector<ValueType> arguments(input.byte() % 4);
  for (auto& argument : arguments) argument = makeValue(input, 0);

  static std::vector<RemoteCall::CallbackFn> functions = [] {
    std::vector<RemoteCall::CallbackFn> imported;
    for (const char* name : kNames) imported.push_back(RemoteCall::importFunc(kNamespace, name));
    return imported;
  }();

  seen = Seen{};
  std::optional<ValueType> result;
  bool raised = false;
  try {
    result = functions[index](arguments);
  } catch (const std::bad_variant_access&) {
    raised = true;
  }

  if (arguments.size() != kArity[index]) {
    // Another count: the default value, and the function did not run.
    if (raised || !(*result == ValueType()) || seen.calls != 0) std::abort();
    return 0;
  }
  std::vector<ValueType> passed;
  std::optional<ValueType> expected = expectedResult(index, arguments, &passed);
  if (!expected) {
    if (!raised || seen.calls != 0) std::abort();
    return 0;
  }
  if (raised || seen.calls != 1 || !(seen.arguments == passed) || !(*result == *expected)) {
    std::abort();
  }
  return 0;
}
