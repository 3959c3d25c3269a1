// Stand-in only: which loaded image holds an address, so that a library can name its own handle
// (the base of its image) to NativeMod::current() and RemoteCall's exports without including the
// system's headers. The real loader's SDK gives a mod its handle in its own way.
#pragma once

namespace ll::mod {

// The base address of the loaded executable or library whose image holds address; null when
// none does.
void* imageBaseOf(const void* address);

}  // namespace ll::mod
