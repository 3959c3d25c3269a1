#pragma once

#include <memory>

#include "ll/mod.h"

namespace ll::mod {

// Makes mod the answer of NativeMod::current() for its handle.
void registerNativeMod(const std::shared_ptr<NativeMod>& mod);

}  // namespace ll::mod
