// The plugin as a Windows DLL: loaded by the stand-in loader with LoadLibraryW, its entry points
// found with GetProcAddress, its game-server symbols bound among the server DLL's exports, its
// allocations sent to the default allocator by its own global operators.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ll/memory.h"
#include "ll/mod_loader.h"
#include "ll/module_handle.h"
#include "remotecall/remote_call.h"
#include "running_server.h"
#include "vellum/remote_api.h"

namespace {

using vellum::testing::RunningServer;
using vellum::testing::TemporaryFolder;
namespace remote = vellum::remote;

struct Registration {
  std::string name;
  void* handle = nullptr;
};

// The plugin loaded from the build's mods folder on a running server, once for the program.
struct LoadedPlugin {
  RunningServer server;
  ll::mod::ModLoader loader;
  std::vector<ll::mod::ModLoadReport> reports;
  std::vector<Registration> registrations;

  LoadedPlugin() {
    RemoteCall::setExportListener(
        [this](const std::string&, const std::string& name, void* handle, bool) {
          registrations.push_back({name, handle});
        });
    reports = loader.loadAll(std::filesystem::path(VELLUM_MODS_DIR));
    RemoteCall::setExportListener(nullptr);
  }

  static LoadedPlugin& get() {
    static auto* const plugin = new LoadedPlugin();
    return *plugin;
  }

  HMODULE module() const { return static_cast<HMODULE>(loader.mods().at(0)->getHandle()); }
};

std::string pixelFile(const std::string& name) {
  const std::filesystem::path path = LoadedPlugin::get().server.folder() / name;
  vellum::testing::writeFile(path, vellum::testing::patternedPixelFile(5));
  return path.string();
}

TEST(PluginDllTest, LoadsAndRegistersItsFiveFunctionsOnBehalfOfItsOwnImage) {
  LoadedPlugin& plugin = LoadedPlugin::get();
  ASSERT_EQ(plugin.reports.size(), 1u);
  ASSERT_TRUE(plugin.reports[0].enabled) << plugin.reports[0].error;
  // The record's handle is the DLL's module handle, the base of its image.
  const HMODULE byName = ::GetModuleHandleW(
      (std::filesystem::path(VELLUM_MODS_DIR) / "Vellum" / "vellum.dll").c_str());
  EXPECT_EQ(plugin.module(), byName);
  std::vector<std::string> names;
  for (const Registration& registration : plugin.registrations) {
    names.push_back(registration.name);
    EXPECT_EQ(registration.handle, plugin.module()) << registration.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"delMap", "getMapList", "addMap", "addMapNoAlpha",
                                             "setMap"}));
}

TEST(PluginDllTest, ExportsItsTwoEntryPointsByNameAndNothingOfItsOwnCode) {
  const HMODULE module = LoadedPlugin::get().module();
  EXPECT_NE(::GetProcAddress(module, "ll_mod_load"), nullptr);
  const auto* overrided =
      reinterpret_cast<const int*>(::GetProcAddress(module, "ll_memory_operator_overrided"));
  ASSERT_NE(overrided, nullptr);
  EXPECT_EQ(*overrided, 0);
  // Its global operators (operator new(unsigned long long), operator delete(void*)) and its
  // plugin object stay its own.
  for (const char* inside : {"_Znwy", "_ZdlPv", "_ZN6vellum6Vellum11getInstanceEv"}) {
    EXPECT_EQ(::GetProcAddress(module, inside), nullptr) << inside;
  }
}

TEST(PluginDllTest, ItsAllocationsGoToTheDefaultAllocatorAndThisProgramsDoNot) {
  LoadedPlugin::get();
  const std::string path = pixelFile("counted.bin");
  const ll::memory::AllocationCounts before = ll::memory::defaultAllocatorCounts();
  auto own = std::make_unique<std::string>(1000, 'x');
  EXPECT_EQ(ll::memory::defaultAllocatorCounts().allocations, before.allocations);
  // Inside the DLL the path, the packet and the map list are allocated with its operators.
  ASSERT_GE(remote::addMap(path), std::int64_t{-4294967296});
  EXPECT_GT(ll::memory::defaultAllocatorCounts().allocations, before.allocations);
  EXPECT_GT(ll::memory::defaultAllocatorCounts().releases, before.releases);
}

TEST(PluginDllTest, EveryFunctionAnswersAsOnLinux) {
  LoadedPlugin::get();
  const std::string path = pixelFile("face.bin");
  const std::int64_t added = remote::addMap(path);
  EXPECT_LT(added, 0);
  EXPECT_NE(added, remote::kFileNotOpened);
  EXPECT_EQ(remote::setMap(path, 5), 5);
  std::vector<std::int64_t> stored = remote::getMapList();
  EXPECT_NE(std::find(stored.begin(), stored.end(), added), stored.end());
  EXPECT_NE(std::find(stored.begin(), stored.end(), 5), stored.end());
  EXPECT_TRUE(remote::delMap(5));
  EXPECT_FALSE(remote::delMap(5));
  EXPECT_EQ(remote::addMap(path + ".missing"), remote::kFileNotOpened);
  EXPECT_EQ(remote::addMapNoAlpha("NUL"), remote::kFileNotOpened);
  // The map's face reached the client in a packet the server DLL built.
  EXPECT_TRUE(LoadedPlugin::get().server.client().latestFace(added).has_value());
}

// Copies the test mod DLL built into TEST_MODS_DIR/folder into mods/folder with a manifest.
void addMod(const std::filesystem::path& mods, const std::string& folder, const std::string& name,
            const std::string& file) {
  std::filesystem::create_directories(mods / folder);
  const std::filesystem::path built = std::filesystem::path(TEST_MODS_DIR) / folder / file;
  if (std::filesystem::exists(built)) std::filesystem::copy_file(built, mods / folder / file);
  vellum::testing::writeFile(mods / folder / "manifest.json",
                             R"({"name": ")" + name + R"(", "entry": ")" + file + R"("})");
}

TEST(PluginDllTest, FailingModsAreReportedWithWindowsReasonsAndTheOthersGoOn) {
  LoadedPlugin::get();
  TemporaryFolder mods;
  addMod(mods.path(), "refusing", "Refuser", "vellum_test_refusing_mod.dll");
  addMod(mods.path(), "throwing", "Thrower", "vellum_test_throwing_mod.dll");
  addMod(mods.path(), "missing-symbol", "MissingSymbol", "vellum_test_missing_symbol_mod.dll");
  addMod(mods.path(), "no-library", "NoLibrary", "nothing.dll");
  ll::mod::ModLoader loader;
  const std::vector<ll::mod::ModLoadReport> reports = loader.loadAll(mods.path());
  std::map<std::string, std::string> errors;
  for (const ll::mod::ModLoadReport& report : reports) {
    EXPECT_FALSE(report.enabled) << report.name;
    errors[report.name] = report.error;
  }
  EXPECT_EQ(errors["Refuser"], "ll_mod_load refused to load");
  EXPECT_EQ(errors["Thrower"], "ll_mod_load threw: the mod is broken");
  EXPECT_EQ(errors["MissingSymbol"],
            "ll_mod_load refused to load (unresolved game symbols: "
            "_ZN5Level20operationNobodyHasEv)");
  EXPECT_NE(errors["NoLibrary"].find("cannot open"), std::string::npos) << errors["NoLibrary"];
  EXPECT_NE(errors["NoLibrary"].find("(error 126)"), std::string::npos) << errors["NoLibrary"];
}

}  // namespace
