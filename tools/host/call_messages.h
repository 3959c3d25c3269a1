// Sentences for what a remote call ran into, in the words of the person who asked for it: the
// facility and the plugin raise exceptions and answer default values, which say little alone.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "remotecall/remote_call.h"

namespace vellum::hostapp {

// Where a call was made, for describing what went wrong with it.
struct CallPlace {
  std::string nameSpace;
  std::string function;
  std::vector<std::filesystem::path> modsDirs;  // where the mods were looked for
  bool levelRunning = true;
  // The argument values, when the caller chose them (call); null when the host built them.
  const std::vector<RemoteCall::ValueType>* arguments = nullptr;
};

// What error raised by the call at place means: no level running, Vellum not loaded (naming the
// mods folder), a function Vellum does not have (with the closest name), an argument of the
// wrong kind (naming the argument and the kind expected), or else the exception's type and text.
std::string describeRaised(const std::exception& error, const CallPlace& place);

// For a call of one of Vellum's functions with another number of arguments than it takes (which
// the facility answers with false, running nothing), the sentence saying so; nothing when the
// count fits or the function is not one of Vellum's.
std::optional<std::string> wrongCount(const std::string& nameSpace, const std::string& function,
                                      std::size_t given);

// True when answer is an error value of Vellum's function: -1 or -2 from addMap, addMapNoAlpha
// and setMap, false from delMap (and from any of them called with a wrong count).
bool isErrorAnswer(const std::string& nameSpace, const std::string& function,
                   const RemoteCall::ValueType& answer);

// True when answer is one of the error values of addMap, addMapNoAlpha and setMap
// (remote::kFileNotOpened, remote::kNoLevelRunning) rather than a map number.
bool isErrorValue(std::int64_t answer);

// The exception's type, demangled ("std::bad_variant_access").
std::string typeName(const std::exception& error);

}  // namespace vellum::hostapp
