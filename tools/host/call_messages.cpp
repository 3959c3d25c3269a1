/*
 * Turns the exceptions and default answers of remote calls into sentences. The table in
 * vellumFunctions() is the shared ground: counts, argument kinds, suggestions and error answers
 * are judged against it, and functions outside it get more general treatment. describeRaised()
 * tries the specific explanations first and falls back on the exception's own type and text. No
 * remote call is made here; the facility is asked just whether a function is exported.
 */
#include "call_messages.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <variant>

#include "closest_name.h"
#include "vellum/remote_api.h"

namespace vellum::hostapp {
namespace {

struct Parameter {
  const char* name;
  const char* kind;  // "a string" or "a number"
};

struct VellumFunction {
  const char* name;
  std::vector<Parameter> parameters;
};

// Built on the first call and constant afterwards, so the pointers findVellumFunction() returns
// stay valid. A function added to the plugin needs an entry here, with its parameters in call
// order, or its calls are described as those of a stranger.
const std::vector<VellumFunction>& vellumFunctions() {
  static const std::vector<VellumFunction> kFunctions = {
      {remote::kDelMap.name, {{"mapId", "a number"}}},
      {remote::kGetMapList.name, {}},
      {remote::kAddMap.name, {{"path", "a string"}}},
      {remote::kAddMapNoAlpha.name, {{"path", "a string"}}},
      {remote::kSetMap.name, {{"path", "a string"}, {"mapId", "a number"}}},
  };
  return kFunctions;
}

// Null for another namespace as well as for an unknown name; callers take null to mean that
// nothing is known about the parameters.
const VellumFunction* findVellumFunction(const std::string& nameSpace,
                                         const std::string& function) {
  if (nameSpace != remote::kNamespace) return nullptr;
  for (const VellumFunction& candidate : vellumFunctions()) {
    if (function == candidate.name) return &candidate;
  }
  return nullptr;
}

// "(path: a string, mapId: a number)".
std::string parameterList(const VellumFunction& function) {
  std::string text = "(";
  for (const Parameter& parameter : function.parameters) {
    // The text starts as "(", so a length above 1 means a parameter is already there and a comma
    // is due. A function without parameters gives "()".
    if (text.size() > 1) text += ", ";
    text += std::string(parameter.name) + ": " + parameter.kind;
  }
  return text + ")";
}

// The result is both shown to the user and compared with Parameter::kind, so the two must be
// spelled exactly alike. A type that no test names counts as an object.
std::string kindOf(const RemoteCall::ValueType& value) {
  return std::visit(
      [](const auto& item) -> std::string {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, bool>) return "a boolean";
        if constexpr (std::is_same_v<Item, std::nullptr_t>) return "null";
        if constexpr (std::is_same_v<Item, RemoteCall::NumberType>) return "a number";
        if constexpr (std::is_same_v<Item, std::string>) return "a string";
        if constexpr (std::is_same_v<Item, RemoteCall::ArrayType>) return "an array";
        return "an object";
      },
      value.value);
}

std::string qualified(const CallPlace& place) { return place.nameSpace + "::" + place.function; }

// The mods folders searched, as "folder A" or "folders A, B".
std::string modsFolders(const CallPlace& place) {
  std::string text = place.modsDirs.size() == 1 ? "folder" : "folders";
  for (std::size_t i = 0; i < place.modsDirs.size(); ++i) {
    text += (i == 0 ? " " : ", ") + place.modsDirs[i].string();
  }
  return text;
}

std::string notExported(const CallPlace& place) {
  // addMap stands for the whole plugin: if it is exported, Vellum counts as loaded, and a missing
  // function is then taken for a wrong name rather than a missing mod.
  const bool vellumLoaded = RemoteCall::hasFunc(remote::kNamespace, remote::kAddMap.name);
  if (place.nameSpace == remote::kNamespace && !vellumLoaded) {
    return "Vellum is not loaded: no mod in the mods " + modsFolders(place) +
           " exported its functions (give the folder that holds it with --mods DIR)";
  }
  if (place.nameSpace == remote::kNamespace) {
    std::vector<std::string> names;
    for (const VellumFunction& function : vellumFunctions()) names.emplace_back(function.name);
    std::string text = "Vellum has no function '" + place.function + "'";
    if (std::optional<std::string> near = closestName(place.function, names)) {
      text += "; did you mean '" + *near + "'?";
    }
    text += " (it has";
    for (const std::string& name : names) text += " " + name;
    return text + ")";
  }
  return "nothing is exported as " + qualified(place) + " by the mods in the " + modsFolders(place);
}

// The argument whose kind does not fit its parameter, described; nothing when all fit.
std::optional<std::string> wrongKind(const CallPlace& place) {
  const VellumFunction* function = findVellumFunction(place.nameSpace, place.function);
  // Without a known function, the caller's own arguments and a matching count there is nothing to
  // compare. The size check also keeps the index below within both lists.
  if (function == nullptr || place.arguments == nullptr ||
      place.arguments->size() != function->parameters.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < function->parameters.size(); ++i) {
    const Parameter& parameter = function->parameters[i];
    const RemoteCall::ValueType& value = (*place.arguments)[i];
    const std::string given = kindOf(value);
    const std::string position = "argument " + std::to_string(i + 1) + " (" + parameter.name + ")";
    // The first argument that does not fit is the one reported; later ones are not looked at.
    if (given != parameter.kind) {
      std::string text = qualified(place);
      text += " takes its " + position + " as ";
      text += parameter.kind;
      text += ", not " + given + "; nothing ran";
      return text;
    }
    // A number can have the right kind and still no 64-bit integer form. The message may speak of
    // a map number because mapId is the sole numeric parameter in the table. For a string argument
    // get_if() gives null and the check is skipped.
    if (const auto* number = std::get_if<RemoteCall::NumberType>(&value.value);
        number != nullptr && !number->hasIntegerForm()) {
      std::string text = qualified(place);
      text += ": " + position +
              " is outside the signed 64-bit range, so it is no map number; "
              "nothing ran";
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string typeName(const std::exception& error) {
  // Through a reference to a polymorphic class typeid gives the type actually thrown, not
  // std::exception.
  const char* mangled = typeid(error).name();
  int status = 0;
  // __cxa_demangle() allocates with malloc(), hence free() as the deleter. The name is copied into
  // the returned string before the buffer goes; if demangling fails, the mangled name is returned.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

std::string describeRaised(const std::exception& error, const CallPlace& place) {
  const std::string type = " (" + typeName(error) + ")";
  // An exception type alone does not prove its cause, so each branch pairs it with a second fact.
  // A bad_optional_access while a level is running skips this one and ends at the general
  // sentence.
  if (dynamic_cast<const std::bad_optional_access*>(&error) != nullptr && !place.levelRunning) {
    return qualified(place) +
           ": no level is running (the server was started with --no-level), so no map can be "
           "made" +
           type;
  }
  // An exported function may raise invalid_argument for reasons of its own; asking hasFunc() keeps
  // that from being reported as a missing export.
  if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr &&
      !RemoteCall::hasFunc(place.nameSpace, place.function)) {
    return notExported(place) + type;
  }
  if (dynamic_cast<const std::bad_variant_access*>(&error) != nullptr) {
    // The exception does not say which argument was wrong, so the arguments are checked again
    // here. If they all fit, or the host built them, the general sentence follows.
    if (std::optional<std::string> kind = wrongKind(place)) return *kind + type;
  }
  return qualified(place) + " raised " + typeName(error) + ": " + error.what();
}

std::optional<std::string> wrongCount(const std::string& nameSpace, const std::string& function,
                                      std::size_t given) {
  const VellumFunction* found = findVellumFunction(nameSpace, function);
  // Functions outside the table give nothing, as their count is unknown. For setMap called with 1
  // argument the sentence says that it takes 2 arguments, lists path and mapId with their kinds,
  // and ends with "not 1".
  if (found == nullptr || found->parameters.size() == given) return std::nullopt;
  const std::size_t takes = found->parameters.size();
  return nameSpace + "::" + function + " takes " + std::to_string(takes) +
         (takes == 1 ? " argument " : " arguments ") + parameterList(*found) + ", not " +
         std::to_string(given) + ": the facility answered false and nothing ran";
}

bool isErrorValue(std::int64_t answer) {
  return answer == remote::kFileNotOpened || answer == remote::kNoLevelRunning;
}

bool isErrorAnswer(const std::string& nameSpace, const std::string& function,
                   const RemoteCall::ValueType& answer) {
  // The same value from another mod's function may be an ordinary answer, so it is not judged.
  if (findVellumFunction(nameSpace, function) == nullptr) return false;
  // A boolean is settled here: false is an error whichever of Vellum's functions gave it, and true
  // is not.
  if (const bool* boolean = std::get_if<bool>(&answer.value)) return !*boolean;
  if (const auto* number = std::get_if<RemoteCall::NumberType>(&answer.value)) {
    // The error values have no such meaning for getMapList, so a number from it is not taken as
    // one.
    return function != remote::kGetMapList.name && isErrorValue(number->i);
  }
  return false;
}

}  // namespace vellum::hostapp
