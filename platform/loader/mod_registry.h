#pragma once

#include <memory>

namespace ll::mod {

class NativeMod;

// Makes mod the answer of NativeMod::current() for its handle. The record is kept for the life
// of the process, as the library it describes is never closed.
void registerNativeMod(const std::shared_ptr<NativeMod>& mod);

}  // namespace ll::mod
