/*
 * Ties the single plugin instance to its loader record and registers the remote functions on load.
 */
#include "vellum.h"

#include <memory>
#include <stdexcept>

#include "platform_binding/module_handle.h"
#include "remote_call_export.h"

namespace vellum {
namespace {

ll::mod::NativeMod& ownRecord() {
  std::shared_ptr<ll::mod::NativeMod> record =
      ll::mod::NativeMod::current(binding::ownModuleHandle());
  if (!record) throw std::runtime_error("the loader has no record of this mod");
  // The local shared_ptr is released on return, so the reference stays valid only through the
  // loader's own ownership.
  return *record;
}

}  // namespace

Vellum& Vellum::getInstance() {
  static Vellum instance;
  return instance;
}

Vellum::Vellum() : self_(ownRecord()) {}

bool Vellum::load() {
  RemoteCallExport();
  return true;
}

bool Vellum::enable() { return true; }

bool Vellum::disable() { return true; }

}  // namespace vellum
