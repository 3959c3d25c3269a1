#include <dlfcn.h>

#include <mutex>

#include "ll/memory.h"
#include "mc/dimension.h"
#include "symbol_misses.h"

namespace ll::memory {
namespace {

// The game server library's handle, found from one of its own functions.
void* serverLibrary() {
  static void* const handle = []() -> void* {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&VanillaDimensions::Overworld), &info) == 0 ||
        info.dli_fname == nullptr) {
      return nullptr;
    }
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }();
  return handle;
}

}  // namespace

void* resolveSymbol(const char* decoratedName) {
  void* library = decoratedName == nullptr ? nullptr : serverLibrary();
  void* address = library == nullptr ? nullptr : dlsym(library, decoratedName);
  if (address == nullptr) recordSymbolMiss(decoratedName);
  return address;
}

namespace {
std::mutex missesMutex;
std::vector<std::string>& misses() {
  static auto* const names = new std::vector<std::string>();
  return *names;
}
}  // namespace

void recordSymbolMiss(const char* decoratedName) {
  std::lock_guard lock(missesMutex);
  misses().emplace_back(decoratedName == nullptr ? "(null)" : decoratedName);
}

std::vector<std::string> takeSymbolMisses() {
  std::lock_guard lock(missesMutex);
  std::vector<std::string> taken;
  taken.swap(misses());
  return taken;
}

}  // namespace ll::memory
