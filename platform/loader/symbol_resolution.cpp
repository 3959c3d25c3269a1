/*
 * Looks decorated names up in the game server library and then in the loader's own, and notes the
 * names found in neither. The notes gather in one process-wide list that takeSymbolMisses()
 * empties; its caller can store them under a library's handle for later loads. One mutex guards
 * both containers.
 */
#include <map>
#include <mutex>

#include "ll/memory.h"
#include "native_library.h"
#include "symbol_misses.h"

namespace ll::memory {
namespace {

// The game server library's handle.
void* serverLibrary() {
  // Looked up once, on the first call; a null answer is kept as well.
  static void* const handle = ll::native::gameServerLibrary();
  return handle;
}

// The loader's own library: it provides the game operations that deliver packets.
void* loaderLibrary() {
  static void* const handle = ll::native::loaderLibrary();
  return handle;
}

}  // namespace

void* resolveSymbol(const char* decoratedName) {
  void* address = nullptr;
  if (decoratedName != nullptr) {
    for (void* library : {serverLibrary(), loaderLibrary()}) {
      // The server library comes first, and a name found there is not looked up again in the
      // loader.
      if (library != nullptr && address == nullptr)
        address = ll::native::exportedSymbol(library, decoratedName);
    }
  }
  if (address == nullptr) recordSymbolMiss(decoratedName);
  return address;
}

namespace {
std::mutex missesMutex;
std::vector<std::string>& misses() {
  // Built on first use, so a miss can be recorded during another module's static initialisation.
  static auto* const names = new std::vector<std::string>();
  return *names;
}
std::map<void*, std::vector<std::string>>& missesByLibrary() {
  static auto* const kept = new std::map<void*, std::vector<std::string>>();
  return *kept;
}
}  // namespace

void recordSymbolMiss(const char* decoratedName) {
  std::lock_guard lock(missesMutex);
  misses().emplace_back(decoratedName == nullptr ? "(null)" : decoratedName);
}

std::vector<std::string> takeSymbolMisses() {
  std::lock_guard lock(missesMutex);
  std::vector<std::string> taken;
  // The swap empties the shared list and hands over its names without copying them.
  taken.swap(misses());
  return taken;
}

void keepSymbolMissesOf(void* library, std::vector<std::string> names) {
  std::lock_guard lock(missesMutex);
  missesByLibrary()[library] = std::move(names);
}

std::vector<std::string> keptSymbolMissesOf(void* library) {
  std::lock_guard lock(missesMutex);
  auto kept = missesByLibrary().find(library);
  return kept == missesByLibrary().end() ? std::vector<std::string>() : kept->second;
}

}  // namespace ll::memory
