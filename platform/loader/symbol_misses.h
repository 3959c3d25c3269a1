#pragma once

#include <string>
#include <vector>

namespace ll::memory {

// Notes a decorated name that resolveSymbol() could not find.
void recordSymbolMiss(const char* decoratedName);

// The names noted since the last call, oldest first; clears them.
std::vector<std::string> takeSymbolMisses();

}  // namespace ll::memory
