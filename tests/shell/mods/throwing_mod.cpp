// A mod whose entry point throws.
#include <stdexcept>

#include "ll/mod.h"

extern "C" [[gnu::visibility("default")]] bool ll_mod_load(ll::mod::Mod&) {
  throw std::runtime_error("the mod is broken");
}
