#pragma once

#include <string>

#include "remotecall/remote_call.h"
#include "vellum/result.h"

namespace vellum::hostapp {

// How deep arrays and objects may nest in a JSON argument; deeper ones are refused before they
// are read (values are read and converted recursively).
constexpr int kMaxJsonDepth = 256;

// The remote value a JSON text stands for: integers become numbers with both forms, other
// numbers keep their floating form. An error when text is not JSON or nests deeper than
// kMaxJsonDepth.
Result<RemoteCall::ValueType> valueFromJson(const std::string& text);

// value as compact JSON; a number prints its integer form when that is exact.
std::string valueToJson(const RemoteCall::ValueType& value);

}  // namespace vellum::hostapp
