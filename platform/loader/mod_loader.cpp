/*
 * Loads the mods found in one or more folders and turns each outcome into a report. loadAll()
 * lists the mod folders, reads each manifest and has loadOne() open the library and run its
 * ll_mod_load; only after that does it enable the loaded mods, in the same order. Failures in
 * readManifest() and loadOne() travel as vellum::Result values and end as text in that mod's
 * report, so the loop goes on to the next folder. Enabled mods stay in mods_, which disableAll()
 * walks backwards.
 */
#include "ll/mod_loader.h"

#include "ll/module_handle.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "mod_registry.h"
#include "native_library.h"
#include "symbol_misses.h"
#include "vellum/result.h"

namespace ll::mod {
namespace {

using EntryPoint = bool (*)(Mod&);

// As readManifest() returns it, both strings are non-empty and entry has no folder part.
struct Manifest {
  std::string name;
  std::string entry;
};

// Reads folder/manifest.json: the manifest, or what is wrong with it.
vellum::Result<Manifest> readManifest(const std::filesystem::path& folder) {
  std::ifstream in(folder / "manifest.json");
  if (!in) return vellum::Status::error("no readable manifest.json");
  // With exceptions off, malformed JSON comes back as a discarded value, which the next test turns
  // into an error.
  nlohmann::json json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object())
    return vellum::Status::error("manifest.json is not a JSON object");
  auto name = json.find("name");
  auto entry = json.find("entry");
  if (name == json.end() || !name->is_string() || name->get<std::string>().empty()) {
    return vellum::Status::error("manifest.json has no \"name\" string");
  }
  if (entry == json.end() || !entry->is_string() || entry->get<std::string>().empty()) {
    return vellum::Status::error("manifest.json has no \"entry\" string");
  }
  Manifest manifest{name->get<std::string>(), entry->get<std::string>()};
  // An entry of "lib/a.so" has the file name "a.so", which differs, so it is refused; "a.so" alone
  // passes.
  if (std::filesystem::path(manifest.entry).filename() != manifest.entry) {
    return vellum::Status::error(
        "manifest.json's \"entry\" must be a file name inside the mod's folder");
  }
  return manifest;
}

// {"a", "b"} gives "a, b"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Opens the mod's library and runs its entry point: the mod's record, or why it did not load.
vellum::Result<std::shared_ptr<NativeMod>> loadOne(const std::filesystem::path& folder,
                                                   const Manifest& manifest) {
  std::filesystem::path library = folder / manifest.entry;
  // A library already in the process runs no static initialisers again, so it binds nothing
  // now: what it missed on its first load is kept for it.
  void* alreadyLoaded = ll::native::loadedLibrary(library);
  // Drops names noted before this load, so that the second take below returns only what was missed
  // while the library was loading.
  ll::memory::takeSymbolMisses();
  std::string whyNot;
  void* handle = ll::native::loadLibrary(library, &whyNot);
  std::vector<std::string> misses = ll::memory::takeSymbolMisses();
  // alreadyLoaded has to be asked for before loadLibrary(), since afterwards the library would be
  // found in either case. A first load stores its misses under the handle; a repeated load reads
  // them back.
  if (handle != nullptr && alreadyLoaded == nullptr) {
    ll::memory::keepSymbolMissesOf(handle, misses);
  } else if (handle != nullptr) {
    misses = ll::memory::keptSymbolMissesOf(handle);
  }
  if (handle == nullptr) {
    return vellum::Status::error("cannot open " + library.string() + ": " + whyNot);
  }
  auto entryPoint = reinterpret_cast<EntryPoint>(ll::native::exportedSymbol(handle, "ll_mod_load"));
  if (entryPoint == nullptr) {
    return vellum::Status::error(library.string() + " exports no ll_mod_load");
  }
  // NativeMod records are keyed by image base, while the kept misses are keyed by the loading
  // handle. On POSIX the two are different values, so neither can stand in for the other.
  void* imageBase = ll::mod::imageBaseOf(reinterpret_cast<const void*>(entryPoint));
  if (imageBase == nullptr) {
    return vellum::Status::error("cannot find where " + library.string() + " is loaded");
  }
  auto mod = std::make_shared<NativeMod>(manifest.name, imageBase);
  // Registered before the entry point runs, so that code called from ll_mod_load can already find
  // its own record through NativeMod::current(). The record stays in the table even if the mod
  // then refuses to load.
  registerNativeMod(mod);
  try {
    if (!entryPoint(*mod)) {
      std::string refusal = "ll_mod_load refused to load";
      // The missed names are added only to a refusal; a mod that loads despite misses reports none
      // of them.
      if (!misses.empty()) refusal += " (unresolved game symbols: " + joined(misses) + ")";
      return vellum::Status::error(refusal);
    }
  } catch (const std::exception& exception) {
    return vellum::Status::error(std::string("ll_mod_load threw: ") + exception.what());
  } catch (...) {
    return vellum::Status::error("ll_mod_load threw a non-standard exception");
  }
  return mod;
}

}  // namespace

ModLoader::~ModLoader() { disableAll(); }

std::vector<ModLoadReport> ModLoader::loadAll(const std::filesystem::path& modsDir) {
  return loadAll(std::vector<std::filesystem::path>{modsDir});
}

std::vector<ModLoadReport> ModLoader::loadAll(const std::vector<std::filesystem::path>& modsDirs) {
  // Each mod's folder in load order; a mods folder that cannot be read, with why, in its place.
  std::vector<std::pair<std::filesystem::path, std::string>> folders;
  for (const auto& modsDir : modsDirs) {
    std::error_code error;
    std::vector<std::filesystem::path> inThisDir;
    for (const auto& entry : std::filesystem::directory_iterator(modsDir, error)) {
      if (entry.is_directory()) inThisDir.push_back(entry.path());
    }
    // A folder that cannot be opened becomes one failed report and does not stop the folders after
    // it.
    if (error) {
      folders.emplace_back(modsDir, "cannot read the mods folder: " + error.message());
      continue;
    }
    // Directory iteration has no set order, so sorting makes the load order repeatable. Paths
    // compare as text: "10-b" comes before "2-a". The order of modsDirs itself is kept.
    std::sort(inThisDir.begin(), inThisDir.end());
    for (auto& folder : inThisDir) folders.emplace_back(std::move(folder), std::string());
  }

  std::vector<ModLoadReport> reports;
  std::vector<std::pair<std::shared_ptr<NativeMod>, std::size_t>> loaded;
  std::map<std::string, std::filesystem::path> takenNames;
  for (const auto& [folder, unreadable] : folders) {
    if (!unreadable.empty()) {
      reports.push_back({folder.string(), false, unreadable});
      continue;
    }
    ModLoadReport report{folder.filename().string(), false, {}};
    vellum::Result<Manifest> manifest = readManifest(folder);
    if (!manifest.ok()) {
      report.error = manifest.status().message();
    } else if (auto taken = takenNames.find(manifest->name); taken != takenNames.end()) {
      report.name = manifest->name;
      report.error = "a mod of that name was already loaded from " + taken->second.string();
    } else {
      report.name = manifest->name;
      // The name is taken before loading, so it stays taken within this call even when loadOne()
      // fails.
      takenNames.emplace(manifest->name, folder);
      vellum::Result<std::shared_ptr<NativeMod>> mod = loadOne(folder, *manifest);
      if (mod.ok()) {
        // The report is pushed at the end of this pass, so the present size is the index it will
        // get. An index stays valid when the vector grows, where a pointer would not.
        loaded.emplace_back(std::move(*mod), reports.size());
      } else {
        report.error = mod.status().message();
      }
    }
    reports.push_back(std::move(report));
  }

  for (auto& [mod, reportIndex] : loaded) {
    ModLoadReport& report = reports[reportIndex];
    try {
      if (mod->enable()) {
        report.enabled = true;
        // Only mods whose hook answered true are kept, so disableAll() does not touch the others.
        mods_.push_back(mod);
      } else {
        report.error = "its enable hook answered false";
      }
    } catch (const std::exception& exception) {
      report.error = std::string("its enable hook threw: ") + exception.what();
    }
  }
  return reports;
}

void ModLoader::disableAll() {
  // Last enabled, first disabled: mods enabled as a, b, c are disabled as c, b, a.
  for (auto mod = mods_.rbegin(); mod != mods_.rend(); ++mod) {
    if (!(*mod)->isEnabled()) continue;
    try {
      (*mod)->disable();
    } catch (...) {
      // Shutting down: a hook that fails cannot stop the others from running.
    }
  }
}

}  // namespace ll::mod
