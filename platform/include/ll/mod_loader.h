// Stand-in only: the loader's loading of mods folders (ModLoader, ModLoadReport), for the host and
// the tests; a mod never calls it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mod.h"

namespace ll::mod {

// What became of one mod folder.
struct ModLoadReport {
  std::string name;  // the manifest's name, or the folder's when the manifest is unreadable
  bool enabled = false;
  std::string error;  // empty when enabled
};

// Finds mods in a folder (one sub-folder per mod with manifest.json naming "name" and "entry",
// the library's file name), loads them, hands each its record and enables those that loaded.
// Libraries are never closed, so no call can reach unmapped code.
class ModLoader {
 public:
  ModLoader() = default;
  ModLoader(const ModLoader&) = delete;
  ModLoader& operator=(const ModLoader&) = delete;
  ~ModLoader();  // disables what is still enabled

  // Loads every mod under modsDir in folder-name order, then enables every mod whose
  // ll_mod_load answered true. A mod that fails (bad manifest, library that does not open,
  // ll_mod_load false or throwing, enable hook false or throwing) is reported and the others
  // go on. A missing modsDir is reported as one failed entry.
  std::vector<ModLoadReport> loadAll(const std::filesystem::path& modsDir);

  // As loadAll(modsDir) over several mods folders: the mods of each folder in turn, in the order
  // given, are loaded before any is enabled, so every mod's enable hook may call any mod's
  // functions. A mod whose name an earlier mod already took is reported and not loaded.
  std::vector<ModLoadReport> loadAll(const std::vector<std::filesystem::path>& modsDirs);

  // Disables every enabled mod, in reverse load order. Exceptions from hooks are swallowed.
  void disableAll();

  [[nodiscard]] const std::vector<std::shared_ptr<NativeMod>>& mods() const { return mods_; }

 private:
  std::vector<std::shared_ptr<NativeMod>> mods_;
};

}  // namespace ll::mod
