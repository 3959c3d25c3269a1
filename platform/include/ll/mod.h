// Mirrors the loader: the entry point ll_mod_load, Mod (the record it is handed), its onEnable()
// and onDisable(), and NativeMod::current() keep the loader's names and signatures exactly (the
// plugin and its callers define or call them); the constructors, enable(), disable(), the hook
// queries, getHandle(), find() and lookupCount() only the stand-in's loader, the host and the
// tests call, and need not match.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ll::mod {

// The loader's record of one mod: its name and its lifecycle hooks.
class Mod {
 public:
  using Hook = std::function<bool(Mod&)>;

  explicit Mod(std::string name);
  virtual ~Mod();
  Mod(const Mod&) = delete;
  Mod& operator=(const Mod&) = delete;

  [[nodiscard]] const std::string& getName() const { return name_; }

  // Sets the hook the loader runs to enable (disable) the mod. A later call replaces it.
  void onEnable(Hook hook);
  void onDisable(Hook hook);

  // Runs the enable (disable) hook, if any, and returns its answer; true when none is set.
  // Exceptions from a hook pass to the caller.
  bool enable();
  bool disable();
  [[nodiscard]] bool isEnabled() const { return enabled_; }
  [[nodiscard]] bool hasEnableHook() const { return static_cast<bool>(enableHook_); }
  [[nodiscard]] bool hasDisableHook() const { return static_cast<bool>(disableHook_); }
  // "enable" for each onEnable() call and "disable" for each onDisable() call so far, in order.
  [[nodiscard]] const std::vector<std::string>& hooksSet() const { return hooksSet_; }

 private:
  std::string name_;
  Hook enableHook_;
  Hook disableHook_;
  std::vector<std::string> hooksSet_;
  bool enabled_ = false;
};

// A mod loaded from a native library.
class NativeMod : public Mod {
 public:
  NativeMod(std::string name, void* handle);

  // The base address of the mod's loaded image.
  [[nodiscard]] void* getHandle() const { return handle_; }

  // The record of the loaded mod whose image starts at handle; empty when no mod loaded there.
  static std::shared_ptr<NativeMod> current(void* handle);

  // The same record as current(), for observers: not counted by lookupCount().
  static std::shared_ptr<NativeMod> find(void* handle);

  // How many times current() has been called for handle, for tests and diagnostics.
  static std::uint64_t lookupCount(void* handle);

 private:
  void* handle_;
};

}  // namespace ll::mod

// The entry point every mod's library defines: the loader calls it once, right after loading the
// library, with the mod's record, and loads the mod only when it answers true. Declared with
// default visibility, so a definition in a library built with -fvisibility=hidden is exported all
// the same.
extern "C" [[gnu::visibility("default")]] bool ll_mod_load(ll::mod::Mod& mod);
