#pragma once

#include "platform_binding/loader_types.h"

namespace vellum {

// The plugin: one instance per loaded library, made on first use and never torn down.
class Vellum {
 public:
  // The instance, constructed on the first call (thread-safe). When construction throws, no
  // instance exists and the next call tries again.
  static Vellum& getInstance();

  // Looks up the plugin's own mod record from the loader and keeps a plain reference to it.
  Vellum();
  Vellum(const Vellum&) = delete;
  Vellum& operator=(const Vellum&) = delete;

  // Registers the remote functions; always true.
  bool load();
  // Lifecycle hooks: change nothing, always true.
  bool enable();
  bool disable();

 private:
  // The loader's record of this mod, which the loader keeps alive while the library is loaded.
  // Nothing reads it after construction; it stays as the instance's one piece of state, the
  // plugin's tie to its own mod (the constructor's lookup is what binds the plugin to it).
  ll::mod::NativeMod& self_;
};

}  // namespace vellum
