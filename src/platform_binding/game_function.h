#pragma once

#include <utility>

namespace vellum::binding {

// Looks up a game-server symbol by decorated name; notes the name when it does not resolve.
void* resolveGameSymbol(const char* decoratedName);

// Throws std::logic_error naming a game-server symbol that did not resolve.
[[noreturn]] void throwUnresolvedGameSymbol(const char* decoratedName);

template <class Signature>
class GameFunction;

// A game-server function bound by its decorated name when constructed, meant for objects of
// static storage duration. A member function is bound as a free function taking the object
// pointer first. Calling one that did not resolve throws instead of jumping through null.
template <class Ret, class... Args>
class GameFunction<Ret(Args...)> {
 public:
  explicit GameFunction(const char* decoratedName)
      : name_(decoratedName),
        address_(reinterpret_cast<Ret (*)(Args...)>(resolveGameSymbol(decoratedName))) {}

  Ret operator()(Args... arguments) const {
    if (address_ == nullptr) throwUnresolvedGameSymbol(name_);
    return address_(std::forward<Args>(arguments)...);
  }

 private:
  const char* name_;
  Ret (*address_)(Args...);
};

}  // namespace vellum::binding
