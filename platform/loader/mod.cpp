/*
 * Runs a mod's enable and disable hooks and keeps the process-wide table that finds a NativeMod by
 * its handle. registerNativeMod() fills the table; current() and find() read it, and current()
 * also counts the lookup. One mutex guards both the table and the counts.
 */
#include "ll/mod.h"

#include <mutex>
#include <unordered_map>

#include "mod_registry.h"

namespace ll::mod {

Mod::Mod(std::string name) : name_(std::move(name)) {}

Mod::~Mod() = default;

void Mod::onEnable(Hook hook) {
  enableHook_ = std::move(hook);
  hooksSet_.emplace_back("enable");
}

void Mod::onDisable(Hook hook) {
  disableHook_ = std::move(hook);
  hooksSet_.emplace_back("disable");
}

// Without a hook the answer is true. A hook that throws leaves enabled_ as it was.
bool Mod::enable() {
  bool answer = enableHook_ ? enableHook_(*this) : true;
  if (answer) enabled_ = true;
  return answer;
}

bool Mod::disable() {
  bool answer = disableHook_ ? disableHook_(*this) : true;
  // Cleared even when the hook answers false, so disableAll() does not run the hook again.
  enabled_ = false;
  return answer;
}

NativeMod::NativeMod(std::string name, void* handle) : Mod(std::move(name)), handle_(handle) {}

namespace {
std::mutex registryMutex;
std::unordered_map<void*, std::shared_ptr<NativeMod>>& registry() {
  // Allocated once and never deleted, so lookups still work while static objects are destroyed at
  // exit.
  static auto* const byHandle = new std::unordered_map<void*, std::shared_ptr<NativeMod>>();
  return *byHandle;
}
std::unordered_map<void*, std::uint64_t>& lookups() {
  static auto* const byHandle = new std::unordered_map<void*, std::uint64_t>();
  return *byHandle;
}
}  // namespace

std::shared_ptr<NativeMod> NativeMod::current(void* handle) {
  {
    // The lock ends with this block because find() takes the same non-recursive mutex.
    std::lock_guard lock(registryMutex);
    ++lookups()[handle];
  }
  return find(handle);
}

std::shared_ptr<NativeMod> NativeMod::find(void* handle) {
  std::lock_guard lock(registryMutex);
  auto found = registry().find(handle);
  return found == registry().end() ? nullptr : found->second;
}

std::uint64_t NativeMod::lookupCount(void* handle) {
  std::lock_guard lock(registryMutex);
  auto found = lookups().find(handle);
  return found == lookups().end() ? 0 : found->second;
}

void registerNativeMod(const std::shared_ptr<NativeMod>& mod) {
  std::lock_guard lock(registryMutex);
  registry()[mod->getHandle()] = mod;
}

}  // namespace ll::mod
