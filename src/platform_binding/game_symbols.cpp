/*
 * Resolves game-server symbols through the loader and collects the names that failed, so that
 * loading can be refused when the list is not empty.
 */
#include "game_symbols.h"

#include <stdexcept>
#include <string>

#include "game_function.h"
#include "ll/memory.h"

namespace vellum::binding {
namespace {
// A local static is built on first use, so it is ready whichever source file's static
// initialisation resolves a symbol first.
std::vector<const char*>& misses() {
  static std::vector<const char*> names;
  return names;
}
}  // namespace

void* resolveGameSymbol(const char* decoratedName) {
  void* address = ll::memory::resolveSymbol(decoratedName);
  if (address == nullptr) misses().push_back(decoratedName);
  return address;
}

void throwUnresolvedGameSymbol(const char* decoratedName) {
  throw std::logic_error(std::string("game symbol not resolved: ") + decoratedName);
}

const std::vector<const char*>& unresolvedGameSymbols() { return misses(); }

}  // namespace vellum::binding
