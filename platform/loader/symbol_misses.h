#pragma once

#include <string>
#include <vector>

namespace ll::memory {

// Notes a decorated name that resolveSymbol() could not find.
void recordSymbolMiss(const char* decoratedName);

// The names noted since the last call, oldest first; clears them.
std::vector<std::string> takeSymbolMisses();

// Keeps names as the misses of the library with the given dlopen handle, replacing what was
// kept for it. A library binds its symbols once, when it is first loaded: what it missed then
// still holds for every later load of the same library.
void keepSymbolMissesOf(void* library, std::vector<std::string> names);

// The names kept for the library with the given dlopen handle; empty when none were kept.
std::vector<std::string> keptSymbolMissesOf(void* library);

}  // namespace ll::memory
