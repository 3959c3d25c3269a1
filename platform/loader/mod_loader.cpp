#include "ll/mod_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "mod_registry.h"
#include "symbol_misses.h"

namespace ll::mod {
namespace {

using EntryPoint = bool (*)(Mod&);

struct Manifest {
  std::string name;
  std::string entry;
};

// Reads folder/manifest.json. Returns an empty string on success, otherwise what is wrong.
std::string readManifest(const std::filesystem::path& folder, Manifest* manifest) {
  std::ifstream in(folder / "manifest.json");
  if (!in) return "no readable manifest.json";
  nlohmann::json json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return "manifest.json is not a JSON object";
  auto name = json.find("name");
  auto entry = json.find("entry");
  if (name == json.end() || !name->is_string() || name->get<std::string>().empty()) {
    return "manifest.json has no \"name\" string";
  }
  if (entry == json.end() || !entry->is_string() || entry->get<std::string>().empty()) {
    return "manifest.json has no \"entry\" string";
  }
  manifest->name = name->get<std::string>();
  manifest->entry = entry->get<std::string>();
  if (std::filesystem::path(manifest->entry).filename() != manifest->entry) {
    return "manifest.json's \"entry\" must be a file name inside the mod's folder";
  }
  return {};
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Opens the mod's library and runs its entry point. On success returns the mod's record.
std::shared_ptr<NativeMod> loadOne(const std::filesystem::path& folder, const Manifest& manifest,
                                   std::string* error) {
  std::filesystem::path library = folder / manifest.entry;
  // A library already in the process runs no static initialisers again, so it binds nothing
  // now: what it missed on its first load is kept for it.
  void* alreadyLoaded = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ll::memory::takeSymbolMisses();
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  std::vector<std::string> misses = ll::memory::takeSymbolMisses();
  if (alreadyLoaded != nullptr) dlclose(alreadyLoaded);
  if (handle != nullptr && alreadyLoaded == nullptr) {
    ll::memory::keepSymbolMissesOf(handle, misses);
  } else if (handle != nullptr) {
    misses = ll::memory::keptSymbolMissesOf(handle);
  }
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = "cannot open " + library.string() + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  auto entryPoint = reinterpret_cast<EntryPoint>(dlsym(handle, "ll_mod_load"));
  if (entryPoint == nullptr) {
    *error = library.string() + " exports no ll_mod_load";
    return nullptr;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(entryPoint), &info) == 0) {
    *error = "cannot find where " + library.string() + " is loaded";
    return nullptr;
  }
  auto mod = std::make_shared<NativeMod>(manifest.name, info.dli_fbase);
  registerNativeMod(mod);
  try {
    if (!entryPoint(*mod)) {
      *error = "ll_mod_load refused to load";
      if (!misses.empty()) *error += " (unresolved game symbols: " + joined(misses) + ")";
      return nullptr;
    }
  } catch (const std::exception& exception) {
    *error = std::string("ll_mod_load threw: ") + exception.what();
    return nullptr;
  } catch (...) {
    *error = "ll_mod_load threw a non-standard exception";
    return nullptr;
  }
  return mod;
}

}  // namespace

ModLoader::~ModLoader() { disableAll(); }

std::vector<ModLoadReport> ModLoader::loadAll(const std::filesystem::path& modsDir) {
  std::vector<ModLoadReport> reports;
  std::error_code error;
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(modsDir, error)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  if (error) {
    reports.push_back({modsDir.string(), false, "cannot read the mods folder: " + error.message()});
    return reports;
  }
  std::sort(folders.begin(), folders.end());

  std::vector<std::pair<std::shared_ptr<NativeMod>, std::size_t>> loaded;
  for (const auto& folder : folders) {
    ModLoadReport report{folder.filename().string(), false, {}};
    Manifest manifest;
    report.error = readManifest(folder, &manifest);
    if (report.error.empty()) {
      report.name = manifest.name;
      if (auto mod = loadOne(folder, manifest, &report.error)) {
        loaded.emplace_back(std::move(mod), reports.size());
      }
    }
    reports.push_back(std::move(report));
  }

  for (auto& [mod, reportIndex] : loaded) {
    ModLoadReport& report = reports[reportIndex];
    try {
      if (mod->enable()) {
        report.enabled = true;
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
