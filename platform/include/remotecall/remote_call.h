// Mirrors the remote-call facility: NumberType, ValueType and its kinds, exportFunc(),
// importFunc(), _exportAs() and importAs() keep the facility's names, types and signatures exactly
// (the plugin and its callers are built against them); hasFunc(), removeFunc(), removeFuncsOf()
// and setExportListener() only the host and the tests call, and need not match.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The inter-plugin call facility: plugins export functions under a namespace and a name, and
// other plugins import and call them with values of one dynamic type.
namespace RemoteCall {

// A number as it crosses the boundary: an integer form and a floating form of the same value.
// A floating value has an integer form only inside the signed 64-bit range (towards zero); one
// outside it (or not a number) gets 0 there, and hasIntegerForm() says so.
struct NumberType {
  std::int64_t i = 0;
  double f = 0;

  NumberType() = default;
  template <std::integral T>
  requires(!std::same_as<T, bool>) NumberType(T value)
      : i(static_cast<std::int64_t>(value)), f(static_cast<double>(value)) {}
  template <std::floating_point T>
  NumberType(T value) : i(integerPart(static_cast<double>(value))), f(static_cast<double>(value)) {}
  NumberType(std::int64_t integer, double floating) : i(integer), f(floating) {}
  friend bool operator==(const NumberType&, const NumberType&) = default;

  // False when the floating form lies outside the signed 64-bit range (or is not a number) and
  // the integer form does not stand for it: such a number has no integer value.
  [[nodiscard]] bool hasIntegerForm() const {
    return inInt64Range(f) || static_cast<double>(i) == f;
  }

 private:
  static constexpr double kTwoToThe63 = 9223372036854775808.0;
  static bool inInt64Range(double value) { return value >= -kTwoToThe63 && value < kTwoToThe63; }
  static std::int64_t integerPart(double value) {
    return inInt64Range(value) ? static_cast<std::int64_t>(value) : 0;
  }
};

struct ValueType;
using ArrayType = std::vector<ValueType>;
using ObjectType = std::map<std::string, ValueType>;

// One value: boolean, null, number, string, array or object. The default is boolean false.
struct ValueType {
  using Variant =
      std::variant<bool, std::nullptr_t, NumberType, std::string, ArrayType, ObjectType>;
  Variant value;

  ValueType() : value(false) {}
  ValueType(bool boolean) : value(boolean) {}
  ValueType(std::nullptr_t) : value(nullptr) {}
  ValueType(NumberType number) : value(number) {}
  template <class T>
  requires((std::integral<T> && !std::same_as<T, bool>) || std::floating_point<T>)
      ValueType(T number)
      : value(NumberType(number)) {}
  ValueType(std::string text) : value(std::move(text)) {}
  ValueType(const char* text) : value(std::string(text)) {}
  ValueType(ArrayType array) : value(std::move(array)) {}
  ValueType(ObjectType object) : value(std::move(object)) {}
  friend bool operator==(const ValueType&, const ValueType&) = default;
};

using CallbackFn = std::function<ValueType(std::vector<ValueType>)>;

// Registers callback as nameSpace::funcName for the module at handle. False, and nothing
// changes, when the name is already taken in that namespace. Thread-safe.
bool exportFunc(const std::string& nameSpace, const std::string& funcName, CallbackFn&& callback,
                void* handle);

// A function that calls nameSpace::funcName as it is registered at the time of each call.
// Calls through every imported function run one at a time, process-wide. Exceptions from the
// exported function reach the caller unchanged. Calling a name that is not (or no longer)
// registered throws std::invalid_argument.
CallbackFn importFunc(const std::string& nameSpace, const std::string& funcName);

// True when nameSpace::funcName is registered.
bool hasFunc(const std::string& nameSpace, const std::string& funcName);

// Withdraws nameSpace::funcName; false when it was not registered.
bool removeFunc(const std::string& nameSpace, const std::string& funcName);

// Withdraws every function that the module at handle registered; returns how many.
std::size_t removeFuncsOf(void* handle);

// Calls listener(nameSpace, funcName, handle, accepted) on every exportFunc() from now on, on the
// exporting thread; an empty listener stops that. For tests and diagnostics.
using ExportListener = std::function<void(const std::string& nameSpace, const std::string& funcName,
                                          void* handle, bool accepted)>;
void setExportListener(ExportListener listener);

// Conversion between values and the C++ types typed exports and imports use.
namespace detail {

template <class T>
struct Converter;

template <>
struct Converter<bool> {
  static bool from(const ValueType& value) { return std::get<bool>(value.value); }
  static ValueType to(bool boolean) { return ValueType(boolean); }
};

// Integers take the integer form. A narrower type takes its low bits, as two's complement. A
// number without an integer form (a double outside the 64-bit range) is refused as a value of
// the wrong kind is, with std::bad_variant_access.
template <class T>
requires(std::integral<T> && !std::same_as<T, bool>) struct Converter<T> {
  static T from(const ValueType& value) {
    const NumberType& number = std::get<NumberType>(value.value);
    if (!number.hasIntegerForm()) throw std::bad_variant_access();
    auto wide = static_cast<std::uint64_t>(number.i);
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(wide));
  }
  static ValueType to(T number) { return ValueType(NumberType(number)); }
};

template <std::floating_point T>
struct Converter<T> {
  static T from(const ValueType& value) {
    return static_cast<T>(std::get<NumberType>(value.value).f);
  }
  static ValueType to(T number) { return ValueType(NumberType(number)); }
};

template <>
struct Converter<std::string> {
  static const std::string& from(const ValueType& value) {
    return std::get<std::string>(value.value);
  }
  static ValueType to(const std::string& text) { return ValueType(text); }
};

template <>
struct Converter<ValueType> {
  static const ValueType& from(const ValueType& value) { return value; }
  static ValueType to(const ValueType& value) { return value; }
};

template <class T>
struct Converter<std::vector<T>> {
  static std::vector<T> from(const ValueType& value) {
    const auto& array = std::get<ArrayType>(value.value);
    std::vector<T> items;
    items.reserve(array.size());
    for (const auto& item : array) items.push_back(Converter<T>::from(item));
    return items;
  }
  static ValueType to(const std::vector<T>& items) {
    ArrayType array;
    array.reserve(items.size());
    for (const auto& item : items) array.push_back(Converter<T>::to(item));
    return ValueType(std::move(array));
  }
};

template <class T>
using ConverterOf = Converter<std::remove_cvref_t<T>>;

// Calls function with arguments[I] converted to the I-th parameter, all conversions done
// before the call.
template <class Ret, class... Args, std::size_t... I>
ValueType invokeWithValues(const std::function<Ret(Args...)>& function,
                           const std::vector<ValueType>& arguments, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<Ret>) {
    function(ConverterOf<Args>::from(arguments[I])...);
    return ValueType();
  } else {
    return ConverterOf<Ret>::to(function(ConverterOf<Args>::from(arguments[I])...));
  }
}

}  // namespace detail

// Exports function as nameSpace::funcName through an adapter that takes its arguments by
// position. A call with another number of arguments answers the default value and runs
// nothing; an argument of the wrong kind throws std::bad_variant_access before function runs.
// The result is exportFunc()'s.
template <class Ret, class... Args>
bool _exportAs(const std::string& nameSpace, const std::string& funcName,
               std::function<Ret(Args...)>&& function, void* handle) {
  CallbackFn adapter = [function = std::move(function)](std::vector<ValueType> arguments) {
    if (arguments.size() != sizeof...(Args)) return ValueType();
    return detail::invokeWithValues(function, arguments, std::index_sequence_for<Args...>());
  };
  return exportFunc(nameSpace, funcName, std::move(adapter), handle);
}

template <class Signature>
struct Importer;

template <class Ret, class... Args>
struct Importer<Ret(Args...)> {
  static std::function<Ret(Args...)> make(const std::string& nameSpace,
                                          const std::string& funcName) {
    CallbackFn call = importFunc(nameSpace, funcName);
    return [call = std::move(call)](Args... arguments) -> Ret {
      std::vector<ValueType> values;
      values.reserve(sizeof...(Args));
      (values.push_back(detail::ConverterOf<Args>::to(arguments)), ...);
      ValueType result = call(std::move(values));
      if constexpr (!std::is_void_v<Ret>) return detail::ConverterOf<Ret>::from(result);
    };
  }
};

// A typed function calling nameSpace::funcName: arguments are converted to values by
// position, the result back to Ret (std::bad_variant_access when it is of another kind).
template <class Signature>
std::function<Signature> importAs(const std::string& nameSpace, const std::string& funcName) {
  return Importer<Signature>::make(nameSpace, funcName);
}

}  // namespace RemoteCall
