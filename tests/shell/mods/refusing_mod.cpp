// A mod whose entry point refuses to load.
#include "ll/mod.h"

extern "C" [[gnu::visibility("default")]] bool ll_mod_load(ll::mod::Mod&) { return false; }
