/*
 * Turns a JSON text into a RemoteCall value and such a value back into compact JSON. Reading goes
 * through the text in stages: nesting depth is measured on the raw characters, the text is parsed,
 * a second pass looks for integers too wide for 64 signed bits, and only then is the parsed tree
 * converted. The conversions in both directions call themselves for each element of an array or
 * object. The reading side counts on the earlier stages having bounded depth and integer range.
 */
#include "json_values.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "display_name.h"

namespace vellum::hostapp {
namespace {

// How deep text's arrays and objects nest at most, counting brackets outside strings. Stops
// counting once past limit.
int nestingDepth(const std::string& text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size() && deepest <= limit; ++i) {
    char c = text[i];
    if (inString) {
      // Skips the character after a backslash, so that an escaped quote does not end the string.
      // In "a\"[" the bracket is still inside the string and is not counted.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  // At most limit + 1, since the loop ends as soon as limit is passed: with a limit of 256, a text
  // nested 1000 deep gives 257. The result tells that the limit is broken, not by how much.
  return deepest;
}

// Finds the first integer written in a JSON text that lies beyond the signed 64-bit range on
// either side (the parser keeps those below it as doubles, above it as unsigned), as written.
class WideIntegerFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> found;

  bool number_unsigned(number_unsigned_t value) override {
    // Integers from 9223372036854775808 to 18446744073709551615 arrive here, as they still fit the
    // unsigned type. Returning false ends the parse at the first one found.
    if (value > static_cast<std::uint64_t>(INT64_MAX)) found = std::to_string(value);
    return !found;
  }
  bool number_float(number_float_t /*value*/, const string_t& text) override {
    // An integer too wide even for the unsigned type, or below the signed range, arrives as a
    // double. Its text tells it from a real fraction: 18446744073709551616 has no point or
    // exponent, while 1.5 and 1e30 have one and pass.
    if (text.find_first_of(".eE") == std::string::npos) found = text;
    return !found;
  }
  bool null() override { return true; }
  bool boolean(bool /*value*/) override { return true; }
  bool number_integer(number_integer_t /*value*/) override { return true; }
  bool string(string_t& /*value*/) override { return true; }
  bool binary(binary_t& /*value*/) override { return true; }
  bool start_object(std::size_t /*elements*/) override { return true; }
  bool key(string_t& /*value*/) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t /*elements*/) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }
};

// The first integer of text beyond the signed 64-bit range, as written; nothing when none is.
std::optional<std::string> integerBeyondRange(const std::string& text) {
  WideIntegerFinder finder;
  nlohmann::json::sax_parse(text, &finder, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  return finder.found;
}

// Converts a parsed tree by recursion, one call per level, which the depth check in valueFromJson
// keeps bounded. The default case gives null for the kinds a JSON text cannot produce.
RemoteCall::ValueType fromJson(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::null:
      return RemoteCall::ValueType(nullptr);
    case nlohmann::json::value_t::boolean:
      return RemoteCall::ValueType(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:  // within range: valueFromJson checked
      return RemoteCall::ValueType(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return RemoteCall::ValueType(json.get<double>());
    case nlohmann::json::value_t::string:
      return RemoteCall::ValueType(json.get<std::string>());
    case nlohmann::json::value_t::array: {
      RemoteCall::ArrayType array;
      for (const auto& item : json) array.push_back(fromJson(item));
      return RemoteCall::ValueType(std::move(array));
    }
    case nlohmann::json::value_t::object: {
      RemoteCall::ObjectType object;
      for (const auto& [key, item] : json.items()) object.emplace(key, fromJson(item));
      return RemoteCall::ValueType(std::move(object));
    }
    default:
      return RemoteCall::ValueType(nullptr);
  }
}

nlohmann::json toJson(const RemoteCall::ValueType& value) {
  return std::visit(
      [](const auto& item) -> nlohmann::json {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, RemoteCall::NumberType>) {
          // Compares as doubles but returns the integer, which keeps all digits: when i is
          // 9007199254740993 and f the nearest double, 9007199254740992, both sides are equal and
          // the exact i is printed. With i 2 and f 2.5 they differ, so 2.5 is printed.
          if (static_cast<double>(item.i) == item.f) return item.i;
          return item.f;
        } else if constexpr (std::is_same_v<Item, RemoteCall::ArrayType>) {
          // Starts as an explicit array, because a default json value is null and an empty array
          // would print as null rather than [].
          nlohmann::json array = nlohmann::json::array();
          for (const auto& element : item) array.push_back(toJson(element));
          return array;
        } else if constexpr (std::is_same_v<Item, RemoteCall::ObjectType>) {
          nlohmann::json object = nlohmann::json::object();
          for (const auto& [key, element] : item) object[key] = toJson(element);
          return object;
        } else {
          return item;
        }
      },
      value.value);
}

}  // namespace

Result<RemoteCall::ValueType> valueFromJson(const std::string& text) {
  if (nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
    return Status::error("JSON value nested deeper than " + std::to_string(kMaxJsonDepth) +
                         " levels");
  }
  // Without exceptions a malformed text gives a discarded value, which the next check turns into
  // an error status.
  nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    return Status::error("not a JSON value: " + shortDisplayName(text) +
                         " (a string needs its quotes, e.g. '\"pic.bin\"')");
  }
  // Has to come after the parse, because the finder reports no syntax errors, and before fromJson,
  // which reads unsigned values as signed ones.
  if (std::optional<std::string> wide = integerBeyondRange(text)) {
    return Status::error("the integer " + *wide +
                         " is outside the signed 64-bit range (-9223372036854775808 to "
                         "9223372036854775807), so it is no map number");
  }
  return fromJson(json);
}

std::string valueToJson(const RemoteCall::ValueType& value) { return toJson(value).dump(); }

}  // namespace vellum::hostapp
