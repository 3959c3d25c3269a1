#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ll/memory.h"
#include "loaded_plugin.h"
#include "remotecall/remote_call.h"
#include "vellum/remote_api.h"

namespace vellum::testing {

// Listens just for the length of one loadAll. The listener runs at the moment of an export, so it
// can tell whether the mod's hooks were already bound then, which could not be seen afterwards.
std::vector<Registration> recordRegistrations(ll::mod::ModLoader& loader,
                                              const std::string& modsDir,
                                              std::vector<ll::mod::ModLoadReport>* reports) {
  std::vector<Registration> seen;
  RemoteCall::setExportListener(
      [&seen](const std::string& nameSpace, const std::string& name, void* handle, bool accepted) {
        // With no record for the handle, hooksBound simply becomes false.
        std::shared_ptr<ll::mod::NativeMod> record = ll::mod::NativeMod::find(handle);
        seen.push_back({nameSpace, name, handle, accepted,
                        record && record->hasEnableHook() && record->hasDisableHook()});
      });
  *reports = loader.loadAll(modsDir);
  // The listener holds a reference to the local vector, so it must be gone before this function
  // returns.
  RemoteCall::setExportListener(nullptr);
  return seen;
}

// The members are built before this body runs, so the server and the loader exist by the time the
// plugin is loaded.
LoadedPlugin::LoadedPlugin() {
  registrations = recordRegistrations(loader, VELLUM_MODS_DIR, &reports);
}

// Created on the first call and deliberately reachable to the end: the object is not deleted, so
// no destructor takes the server or the loader away while the program exits.
LoadedPlugin& LoadedPlugin::get() {
  static LoadedPlugin* const plugin = new LoadedPlugin();
  return *plugin;
}

}  // namespace vellum::testing

namespace {

using RemoteCall::NumberType;
using RemoteCall::ValueType;
using vellum::testing::LoadedPlugin;
using vellum::testing::Registration;
namespace remote = vellum::remote;

// The plugin has to be loaded before the import, or the name might not be registered yet.
RemoteCall::CallbackFn vellumFunction(const std::string& name) {
  LoadedPlugin::get();
  return RemoteCall::importFunc(remote::kNamespace, name);
}

// Writes the same path with the same content on each call, so two calls give equal arguments, not
// two pictures.
std::string pixelFile() {
  std::string path = (LoadedPlugin::get().server.folder() / "pic.bin").string();
  vellum::testing::writeFile(path, vellum::testing::patternedPixelFile(11));
  return path;
}

// The names are spelled out here, not taken from vellum/remote_api.h, so that a slip in the header
// cannot pass unseen.
TEST(PluginLoadTest, LoadsEnabledAndRegistersFiveFunctionsInOrderAfterBindingItsHooks) {
  LoadedPlugin& plugin = LoadedPlugin::get();
  ASSERT_EQ(plugin.reports.size(), 1u);
  EXPECT_EQ(plugin.reports[0].name, "Vellum");
  EXPECT_TRUE(plugin.reports[0].enabled) << plugin.reports[0].error;

  // The loop alone would pass on an empty list; comparing the collected names afterwards checks
  // their count and order as well.
  std::vector<std::string> names;
  for (const Registration& registration : plugin.registrations) {
    names.push_back(registration.name);
    EXPECT_EQ(registration.nameSpace, "Vellum");
    EXPECT_EQ(registration.handle, plugin.handle()) << registration.name;
    EXPECT_TRUE(registration.accepted) << registration.name;
    EXPECT_TRUE(registration.hooksBound) << registration.name << " registered before the hooks";
  }
  EXPECT_EQ(names, (std::vector<std::string>{"delMap", "getMapList", "addMap", "addMapNoAlpha",
                                             "setMap"}));
}

TEST(PluginLoadTest, BindsTheEnableHookAndThenTheDisableHookOnce) {
  EXPECT_EQ(LoadedPlugin::get().record().hooksSet(),
            (std::vector<std::string>{"enable", "disable"}));
}

TEST(PluginLoadTest, LooksUpItsOwnRecordExactlyOnce) {
  // The listener calls find for the same handle at each registration, so the expected count of one
  // also means that those calls are not counted as lookups.
  EXPECT_EQ(ll::mod::NativeMod::lookupCount(LoadedPlugin::get().handle()), 1u);
}

TEST(PluginLoadTest, HooksAlwaysAnswerTrueAndLeaveTheFunctionsRegistered) {
  ll::mod::NativeMod& record = LoadedPlugin::get().record();
  // Repeats a state as well as changing it: two disables, two enables, then one of each.
  for (bool enable : {false, false, true, true, false, true}) {
    EXPECT_TRUE(enable ? record.enable() : record.disable());
  }
  // The names are checked while the mod is disabled, when a hook that withdrew them would show.
  // The final enable leaves the shared plugin enabled for later tests.
  EXPECT_TRUE(record.disable());
  for (const char* name : remote::kFunctionNames) {
    EXPECT_TRUE(RemoteCall::hasFunc(remote::kNamespace, name)) << name;
  }
  EXPECT_TRUE(record.enable());
}

// Where the library at handle defines name, as the dynamic linker finds it: the file's path,
// or empty when nothing in the process defines it.
std::string definingFile(void* handle, const char* name) {
  // dlsym on a library handle also searches the libraries it depends on, so finding a name does
  // not say who defines it; dladdr maps the address back to a file.
  void* address = dlsym(handle, name);
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

TEST(PluginLoadTest, ExportsOnlyItsEntryPoints) {
  LoadedPlugin::get();
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the checks apply
  // to the copy the loader opened.
  void* library = dlopen(VELLUM_MODS_DIR "/Vellum/libvellum.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(definingFile(library, "ll_mod_load").ends_with("libvellum.so"));
  // Fatal, because the next line dereferences the symbol's address.
  ASSERT_TRUE(definingFile(library, "ll_memory_operator_overrided").ends_with("libvellum.so"));
  EXPECT_EQ(*static_cast<const int*>(dlsym(library, "ll_memory_operator_overrided")), 0);
  // _Znwm is the mangled operator new(unsigned long). The lookup may well find it in another
  // library, so the check is on the file and not on whether the name exists.
  EXPECT_FALSE(definingFile(library, "_Znwm").ends_with("libvellum.so"))
      << "operator new must stay local to the plugin";
  // The mangled name of vellum::getMapList(): a function inside the plugin must not be visible to
  // others either.
  EXPECT_FALSE(definingFile(library, "_ZN6vellum10getMapListEv").ends_with("libvellum.so"));
}

// The loader's and the remote-call facility's names the plugin may take by linking to them.
// Every game-server operation (Packet::sendToClients included) is bound by name at load time
// instead, so no name of the server may be among the plugin's undefined symbols.
constexpr const char* kLinkedPlatformNames[] = {
    "_ZN2ll3mod3Mod8onEnableESt8functionIFbRS1_EE",
    "_ZN2ll3mod3Mod9onDisableESt8functionIFbRS1_EE",
    "_ZN2ll3mod9NativeMod7currentEPv",
    "_ZN2ll6memory13resolveSymbolEPKc",
    "_ZN2ll6memory19getDefaultAllocatorEv",
    "_ZN2ll6memory20throwMemoryExceptionEm",
    "_ZN2ll7service7bedrock8getLevelEv",
    ("_ZN10RemoteCall10exportFuncERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_OSt8f"
     "unctionIFNS_9ValueTypeESt6vectorIS9_SaIS9_EEEEPv"),
    "_ZTIN2ll3mod3ModE",  // the mod record's type, named by the undefined-behaviour checks
};

// The names nm -D --undefined-only lists for the library at path, without symbol versions.
std::vector<std::string> undefinedSymbols(const std::string& path) {
  std::vector<std::string> names;
  std::string command = std::string(VELLUM_NM) + " -D --undefined-only " + path;
  FILE* pipe = popen(command.c_str(), "r");
  // An empty result makes the calling test fail, so a command that could not start is not taken
  // for a library without undefined symbols.
  if (pipe == nullptr) return names;
  std::array<char, 4096> line{};
  while (std::fgets(line.data(), line.size(), pipe) != nullptr) {
    std::string text(line.data());
    // The name is the last column. From a line such as "U name@VERSION" the text after the last
    // space is taken and cut at the @ or at the line's end, which leaves "name". Without a space,
    // npos + 1 wraps to 0 and the line is read from its start.
    std::size_t start = text.find_last_of(' ') + 1;
    names.push_back(text.substr(start, text.find_first_of("@\n", start) - start));
  }
  // A failing command may still have printed something, so its exit status is checked too.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

TEST(PluginLoadTest, TakesNoServerNameAndOnlyAllowedPlatformNamesByLinking) {
  LoadedPlugin::get();
  std::vector<std::string> names = undefinedSymbols(VELLUM_MODS_DIR "/Vellum/libvellum.so");
  ASSERT_FALSE(names.empty());
  const std::set<std::string> allowed(std::begin(kLinkedPlatformNames),
                                      std::end(kLinkedPlatformNames));
  std::set<std::string> platformNames;
  for (const std::string& name : names) {
    // Where the process finds it; nothing for the C runtime's weak hooks.
    std::string definer = definingFile(RTLD_DEFAULT, name.c_str());
    // The libraries are found by their sonames (libvellum_loader.so.0, ...).
    auto isLibrary = [&definer](const char* library) {
      // A name nobody defines has an empty path, which matches none of the libraries.
      return std::filesystem::path(definer).filename().string().starts_with(library);
    };
    EXPECT_FALSE(isLibrary("libvellum_server.so")) << name << " is linked to the server";
    // Names found elsewhere, such as those of the C library, are free to use; the list restricts
    // just the loader and the remote-call facility.
    if (isLibrary("libvellum_loader.so") || isLibrary("libvellum_remotecall.so")) {
      EXPECT_EQ(allowed.count(name), 1u) << name << " from " << definer << " is not allowed";
      platformNames.insert(name);
    }
  }
  // Guards against a loop that matched nothing: if the libraries were no longer recognised by file
  // name, no check above would fail, but this name would be absent.
  EXPECT_EQ(platformNames.count("_ZN2ll6memory13resolveSymbolEPKc"), 1u)
      << "the binding by name goes through the loader";
}

TEST(PluginLoadTest, PluginAllocationsGoToTheDefaultAllocator) {
  // This test program's own operator new is the C library's; only the plugin's own operators
  // reach the default allocator.
  vellumFunction(remote::kAddMap.name)({ValueType(pixelFile())});
  // Read after addMap, whose own allocations must not count, and with a map stored so that the
  // list built below is not empty.
  std::uint64_t before = ll::memory::defaultAllocatorCounts().allocations;
  // A thousand characters do not fit inside a string object, so this surely allocates, and it does
  // so outside the plugin.
  LoadedPlugin::get().server.storage().put("unrelated", std::string(1000, 'x'), StorageCategory{9});
  EXPECT_EQ(ll::memory::defaultAllocatorCounts().allocations, before)
      << "the server's own allocations do not go there";
  vellumFunction(remote::kGetMapList.name)({});  // builds its list inside the plugin
  EXPECT_GT(ll::memory::defaultAllocatorCounts().allocations, before);
}

// One remote call and what must come back.
struct CallCase {
  const char* name;
  const char* function;
  // A function, not a ready list: the cases are set up before any test runs, and building the
  // arguments there would already load the plugin and write the picture.
  std::vector<ValueType> (*arguments)();
  std::optional<ValueType> expected;  // nothing: the call must throw std::bad_variant_access
};

class RemoteCallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(RemoteCallTest, AnswersAsItsTypedSignatureSays) {
  auto call = vellumFunction(GetParam().function);
  // Asked after vellumFunction, which makes sure that the plugin is loaded.
  std::vector<std::int64_t> before = remote::getMapList();
  if (GetParam().expected) {
    EXPECT_EQ(call(GetParam().arguments()), *GetParam().expected);
  } else {
    EXPECT_THROW(call(GetParam().arguments()), std::bad_variant_access);
  }
  // Among these cases a number is expected just from the setMap calls that succeed. The others
  // answer false or throw, and then the stored maps must be as before.
  bool wroteAMap =
      GetParam().expected && std::holds_alternative<NumberType>(GetParam().expected->value);
  if (!wroteAMap) {
    EXPECT_EQ(remote::getMapList(), before) << "nothing may change";
  }
}

std::vector<ValueType> noArguments() { return {}; }
std::vector<ValueType> onePath() { return {ValueType(pixelFile())}; }
std::vector<ValueType> twoPaths() { return {ValueType(pixelFile()), ValueType(pixelFile())}; }
std::vector<ValueType> pathAnd(std::int64_t number) {
  return {ValueType(pixelFile()), ValueType(number)};
}

// setMap takes a 32-bit number: 2^32 + 5 arrives as 5, and 2^31 as INT32_MIN. For -1 the answer is
// the map's own number, though the same value also reports a missing file, as WithoutALevel shows.
// A wrong count answers false, while the right count with a wrong kind throws.
INSTANTIATE_TEST_SUITE_P(
    Calls, RemoteCallTest,
    ::testing::Values(
        CallCase{"GetMapListWithAnArgument", remote::kGetMapList.name,
                 [] { return std::vector<ValueType>{ValueType(1)}; }, ValueType(false)},
        CallCase{"SetMapWithOnlyAPath", remote::kSetMap.name, onePath, ValueType(false)},
        CallCase{"AddMapWithNothing", remote::kAddMap.name, noArguments, ValueType(false)},
        CallCase{"AddMapWithTwoPaths", remote::kAddMap.name, twoPaths, ValueType(false)},
        CallCase{"DelMapWithNothing", remote::kDelMap.name, noArguments, ValueType(false)},
        CallCase{"DelMapOfAString", remote::kDelMap.name, onePath, std::nullopt},
        CallCase{"AddMapOfANumber", remote::kAddMap.name,
                 [] { return std::vector<ValueType>{ValueType(5)}; }, std::nullopt},
        CallCase{"SetMapWithNumberFirst", remote::kSetMap.name,
                 [] {
                   return std::vector<ValueType>{ValueType(5), ValueType(pixelFile())};
                 },
                 std::nullopt},
        CallCase{"SetMapTakesTheLow32Bits", remote::kSetMap.name,
                 [] { return pathAnd((std::int64_t{1} << 32) + 5); },
                 ValueType(NumberType(5, 5.0))},
        CallCase{"SetMapTwoToThe31IsNegative", remote::kSetMap.name,
                 [] { return pathAnd(std::int64_t{1} << 31); },
                 ValueType(NumberType(INT32_MIN, static_cast<double>(INT32_MIN)))},
        CallCase{"SetMapMinusOneSucceedsAsMinusOne", remote::kSetMap.name,
                 [] { return pathAnd(-1); }, ValueType(NumberType(-1, -1.0))},
        CallCase{"DelMapOfNothingStoredIsFalse", remote::kDelMap.name,
                 [] { return std::vector<ValueType>{ValueType(std::int64_t{1} << 50)}; },
                 ValueType(false)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteCallResultTest, AddMapAnswersANumberWithBothForms) {
  ValueType result = vellumFunction(remote::kAddMap.name)({ValueType(pixelFile())});
  const auto& number = std::get<NumberType>(result.value);
  EXPECT_LT(number.i, std::int64_t{INT32_MIN});
  EXPECT_EQ(number.f, static_cast<double>(number.i));
  ValueType list = vellumFunction(remote::kGetMapList.name)({});
  bool listed = false;
  for (const ValueType& item : std::get<RemoteCall::ArrayType>(list.value)) {
    listed |= std::get<NumberType>(item.value).i == number.i;
  }
  EXPECT_TRUE(listed);
  // The answer is handed back whole as the argument. The second delete finds nothing left, which
  // shows that the first one really removed the map.
  EXPECT_EQ(vellumFunction(remote::kDelMap.name)({result}), ValueType(true));
  EXPECT_EQ(vellumFunction(remote::kDelMap.name)({result}), ValueType(false));
}

TEST(RemoteCallResultTest, DelMapKeepsAllSixtyFourBits) {
  // The low 32 bits of 2^40 + 1 are 1, so a number cut to 32 bits would delete map_1 instead,
  // which is stored next to it for that reason.
  std::int64_t big = (std::int64_t{1} << 40) + 1;
  LoadedPlugin::get().server.storage().put("map_" + std::to_string(big), "x", kMapCategory);
  LoadedPlugin::get().server.storage().put("map_1", "x", kMapCategory);
  EXPECT_EQ(vellumFunction(remote::kDelMap.name)({ValueType(big)}), ValueType(true));
  EXPECT_TRUE(LoadedPlugin::get().server.storage().hasKey("map_1", kMapCategory));
  // Checks a small number and clears the storage for later tests in one go.
  EXPECT_EQ(vellumFunction(remote::kDelMap.name)({ValueType(1)}), ValueType(true));
}

TEST(RemoteCallResultTest, WithoutALevel) {
  LoadedPlugin& plugin = LoadedPlugin::get();
  std::string path = pixelFile();
  std::string missing = (plugin.server.folder() / "missing.bin").string();
  // Stored while the level still runs, so that the false from delMap below means the map was not
  // reached, not that there was none.
  plugin.server.storage().put("map_3", "x", kMapCategory);
  plugin.server.stopLevel();
  EXPECT_EQ(vellumFunction(remote::kDelMap.name)({ValueType(3)}), ValueType(false));
  EXPECT_EQ(vellumFunction(remote::kGetMapList.name)({}), ValueType(RemoteCall::ArrayType{}));
  EXPECT_EQ(vellumFunction(remote::kSetMap.name)({ValueType(path), ValueType(3)}), ValueType(-2));
  // Neither the file nor the level is there, and the file's error, -1, wins over the -2 for a
  // missing level.
  EXPECT_EQ(vellumFunction(remote::kSetMap.name)({ValueType(missing), ValueType(3)}),
            ValueType(-1));
  EXPECT_EQ(vellumFunction(remote::kAddMap.name)({ValueType(missing)}), ValueType(-1));
  // With a readable picture addMap gets as far as needing the level, and the exception passes
  // through the facility to the caller; the missing file above ended the call earlier.
  EXPECT_THROW(vellumFunction(remote::kAddMap.name)({ValueType(path)}), std::bad_optional_access);
  EXPECT_THROW(vellumFunction(remote::kAddMapNoAlpha.name)({ValueType(path)}),
               std::bad_optional_access);
  // The storage is looked at again only once the level is back.
  plugin.server.restartLevel();
  EXPECT_TRUE(plugin.server.storage().hasKey("map_3", kMapCategory)) << "nothing was deleted";
  plugin.server.storage().deleteData("map_3", kMapCategory);
}

TEST(PluginReloadTest, RefusedRegistrationLeavesTheOtherFourAndStillLoads) {
  LoadedPlugin& plugin = LoadedPlugin::get();
  // Frees the names, so that a foreign function can take getMapList before the plugin is loaded
  // again.
  RemoteCall::removeFuncsOf(plugin.handle());
  int squatterCalls = 0;
  // Registered with a null handle, so removing the plugin's functions by owner does not touch it;
  // it is withdrawn by name further down.
  ASSERT_TRUE(RemoteCall::exportFunc(
      remote::kNamespace, remote::kGetMapList.name,
      [&squatterCalls](const std::vector<ValueType>&) {
        ++squatterCalls;
        return ValueType(nullptr);
      },
      nullptr));

  ll::mod::ModLoader loader;
  std::vector<ll::mod::ModLoadReport> reports;
  std::vector<Registration> seen =
      vellum::testing::recordRegistrations(loader, VELLUM_MODS_DIR, &reports);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].enabled) << reports[0].error;
  ASSERT_EQ(seen.size(), 5u);
  for (const Registration& registration : seen) {
    // Exactly the taken name is refused, and the registrations after it still go through.
    EXPECT_EQ(registration.accepted, registration.name != remote::kGetMapList.name)
        << registration.name;
  }
  // The first holder still answers, so the refused export did not replace it.
  vellumFunction(remote::kGetMapList.name)({});
  EXPECT_EQ(squatterCalls, 1);
  // An answer from the plugin's own delMap: no map has this number, so false is right, and the
  // call shows that the function works after the refusal.
  EXPECT_EQ(vellumFunction(remote::kDelMap.name)({ValueType(std::int64_t{1} << 50)}),
            ValueType(false));

  // Put the plugin's own functions back for whatever runs next.
  RemoteCall::removeFunc(remote::kNamespace, remote::kGetMapList.name);
  // The reload registered the other four again, and these must go first, or the load below would
  // find their names taken.
  RemoteCall::removeFuncsOf(plugin.handle());
  ll::mod::ModLoader restore;
  std::vector<ll::mod::ModLoadReport> restored;
  vellum::testing::recordRegistrations(restore, VELLUM_MODS_DIR, &restored);
  // getMapList was the one name the plugin lacked, so its presence shows that the restoring load
  // registered it.
  EXPECT_TRUE(RemoteCall::hasFunc(remote::kNamespace, remote::kGetMapList.name));
}

}  // namespace
