#include <cxxabi.h>

#include <charconv>
#include <cstdlib>
#include <exception>
#include <memory>
#include <ostream>
#include <typeinfo>

#include "command.h"
#include "host_session.h"
#include "json_values.h"
#include "poster_commands.h"
#include "remotecall/remote_call.h"
#include "storage_commands.h"

namespace vellum::hostapp {
namespace {

// The readable name of exception's type.
std::string typeName(const std::exception& exception) {
  const char* mangled = typeid(exception).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

// Runs one remote call; reports an exception it raises on messages.
template <class Call>
ExitStatus guardedCall(std::ostream& messages, const std::string& what, Call&& call) {
  try {
    return call();
  } catch (const std::exception& exception) {
    messages << what << " raised " << typeName(exception) << ": " << exception.what() << '\n';
  } catch (...) {
    messages << what << " raised a non-standard exception\n";
  }
  return ExitStatus::kRaised;
}

ExitStatus badUsage(std::ostream& messages, const std::string& text) {
  messages << text << '\n';
  return ExitStatus::kBadUsage;
}

ExitStatus printNumber(std::ostream& out, std::int64_t number) {
  out << number << '\n';
  return number < 0 && number >= -2 ? ExitStatus::kErrorValue : ExitStatus::kDone;
}

ExitStatus runAdd(const Command& command, HostSession& session, std::ostream& out,
                  std::ostream& messages) {
  if (command.poster) return runAddPoster(command, session, out, messages);
  if (command.arguments.empty()) return badUsage(messages, "add: needs at least one FILE");
  const auto& add = command.noAlpha ? session.addMapNoAlpha : session.addMap;
  ExitStatus status = ExitStatus::kDone;
  for (const auto& path : command.arguments) {
    status = worse(status, guardedCall(messages, "addMap(" + path + ")",
                                       [&] { return printNumber(out, add(path)); }));
  }
  return status;
}

ExitStatus runSet(const Command& command, HostSession& session, std::ostream& out,
                  std::ostream& messages) {
  std::int64_t number = 0;
  if (command.arguments.size() != 2 || !parseNumber(command.arguments[1], &number)) {
    return badUsage(messages, "set: needs FILE NUMBER");
  }
  const std::string& path = command.arguments[0];
  return guardedCall(messages, "setMap(" + path + ")",
                     [&] { return printNumber(out, session.setMap(path, number)); });
}

ExitStatus runList(const Command& command, HostSession& session, std::ostream& out,
                   std::ostream& messages) {
  if (!command.arguments.empty()) return badUsage(messages, "list: takes no arguments");
  return guardedCall(messages, "getMapList()", [&] {
    for (std::int64_t number : session.getMapList()) out << number << '\n';
    return ExitStatus::kDone;
  });
}

ExitStatus runDel(const Command& command, HostSession& session, std::ostream& out,
                  std::ostream& messages) {
  std::vector<std::int64_t> numbers;
  for (const auto& text : command.arguments) {
    std::int64_t number = 0;
    if (!parseNumber(text, &number)) return badUsage(messages, "del: not a number: " + text);
    numbers.push_back(number);
  }
  if (numbers.empty()) return badUsage(messages, "del: needs at least one NUMBER");
  ExitStatus status = ExitStatus::kDone;
  for (std::int64_t number : numbers) {
    status = worse(status, guardedCall(messages, "delMap(" + std::to_string(number) + ")", [&] {
                     bool deleted = session.delMap(number);
                     out << (deleted ? "true" : "false") << '\n';
                     return deleted ? ExitStatus::kDone : ExitStatus::kErrorValue;
                   }));
  }
  return status;
}

ExitStatus runCall(const Command& command, std::ostream& out, std::ostream& messages) {
  if (command.arguments.size() < 2) {
    return badUsage(messages, "call: needs NAMESPACE FUNCTION [ARG...]");
  }
  std::vector<RemoteCall::ValueType> values;
  for (std::size_t i = 2; i < command.arguments.size(); ++i) {
    Result<RemoteCall::ValueType> value = valueFromJson(command.arguments[i]);
    if (!value.ok()) {
      return badUsage(messages,
                      "call: argument " + std::to_string(i - 1) + ": " + value.status().message());
    }
    values.push_back(std::move(*value));
  }
  const std::string& nameSpace = command.arguments[0];
  const std::string& function = command.arguments[1];
  return guardedCall(messages, nameSpace + "::" + function, [&] {
    RemoteCall::ValueType result = RemoteCall::importFunc(nameSpace, function)(std::move(values));
    out << valueToJson(result) << '\n';
    return ExitStatus::kDone;
  });
}

}  // namespace

bool parseNumber(const std::string& text, std::int64_t* number) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, *number);
  return !text.empty() && error == std::errc() && stop == end;
}

namespace {

ExitStatus dispatch(const Command& command, HostSession& session, std::ostream& out,
                    std::ostream& messages) {
  if (command.name == "add") return runAdd(command, session, out, messages);
  if (command.name == "set") return runSet(command, session, out, messages);
  if (command.name == "list") return runList(command, session, out, messages);
  if (command.name == "del") return runDel(command, session, out, messages);
  if (command.name == "call") return runCall(command, out, messages);
  if (command.name == "render") return runRender(command, session, messages);
  if (command.name == "gallery") return runGallery(command, session, out, messages);
  if (command.name == "db") return runDb(command, session, out, messages);
  return badUsage(messages, "unknown command: " + command.name);
}

}  // namespace

ExitStatus runCommand(const Command& command, HostSession& session, std::ostream& out,
                      std::ostream& messages) {
  const std::uint64_t inboxFailuresBefore = session.inboxFailures();
  ExitStatus status = dispatch(command, session, out, messages);
  if (session.inboxFailures() != inboxFailuresBefore) status = worse(status, ExitStatus::kFailed);
  return status;
}

}  // namespace vellum::hostapp
