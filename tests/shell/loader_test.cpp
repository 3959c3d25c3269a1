/*
 * Drives the mod loader over temporary mods folders and checks the reports it returns and the mods
 * it keeps. A test lays out sub-folders with manifests and library links, runs a loader of its own
 * over them, then looks at names, enabled flags and parts of the error texts. Where the example
 * caller mod is involved, Vellum has to be loaded first through LoadedPlugin::get(), because that
 * mod calls it while being enabled. Its picture travels through an environment variable, which
 * must be set before loadAll.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "loaded_plugin.h"
#include "remotecall/remote_call.h"
#include "vellum/remote_api.h"

namespace {

using vellum::testing::LoadedPlugin;
using vellum::testing::TemporaryFolder;

// A mods folder laid out by the test: one sub-folder per mod with its manifest and a link to
// its library.
class ModsFolder {
 public:
  // An empty manifest or library leaves that file out, which is how a mod without a library is
  // made. The link keeps the library's own file name, so the manifest's entry must use that name
  // to find it.
  void add(const std::string& folder, const std::string& manifest,
           const std::filesystem::path& library = {}) {
    std::filesystem::path dir = root_.path() / folder;
    std::filesystem::create_directories(dir);
    if (!manifest.empty()) vellum::testing::writeFile(dir / "manifest.json", manifest);
    if (!library.empty()) std::filesystem::create_symlink(library, dir / library.filename());
  }
  std::filesystem::path path() const { return root_.path(); }

 private:
  TemporaryFolder root_;
};

// Pastes both values in unescaped, so neither may contain a quote or a backslash.
std::string manifest(const std::string& name, const std::string& entry) {
  return R"({"name": ")" + name + R"(", "entry": ")" + entry + R"("})";
}

std::filesystem::path testMod(const std::string& file) {
  return std::filesystem::path(TEST_MODS_DIR) / file;
}

// Gives the first report of that name, or null if there is none. The pointer leads into the
// vector, so it holds as long as the vector is left unchanged.
const ll::mod::ModLoadReport* reportFor(const std::vector<ll::mod::ModLoadReport>& reports,
                                        const std::string& name) {
  for (const auto& report : reports) {
    if (report.name == name) return &report;
  }
  return nullptr;
}

TEST(ModLoaderTest, FailingModsAreReportedByNameAndTheOthersGoOn) {
  LoadedPlugin::get();  // Vellum is loaded and registered, as on a server
  ModsFolder mods;
  mods.add("a-refuser", manifest("Refuser", "libvellum_test_refusing_mod.so"),
           testMod("libvellum_test_refusing_mod.so"));
  mods.add("b-thrower", manifest("Thrower", "libvellum_test_throwing_mod.so"),
           testMod("libvellum_test_throwing_mod.so"));
  mods.add("c-missing-symbol", manifest("MissingSymbol", "libvellum_test_missing_symbol_mod.so"),
           testMod("libvellum_test_missing_symbol_mod.so"));
  mods.add("d-no-library", manifest("NoLibrary", "libnothing.so"));
  mods.add("e-bad-manifest", "{ not json");
  mods.add("f-no-entry", R"({"name": "NoEntry"})");
  mods.add("g-entry-outside", manifest("Outside", "../elsewhere.so"));
  mods.add("h-caller", manifest("VellumCaller", "libvellum_caller.so"),
           std::filesystem::path(EXAMPLE_MODS_DIR) / "VellumCaller" / "libvellum_caller.so");

  std::string picture = (mods.path() / "caller.bin").string();
  vellum::testing::writeFile(picture, vellum::testing::patternedPixelFile(21));
  // The mod reads the variable during loadAll, so the picture is written first and the variable is
  // dropped right after, before it can reach another test.
  setenv("VELLUM_CALLER_PICTURE", picture.c_str(), 1);
  ll::mod::ModLoader loader;
  std::vector<ll::mod::ModLoadReport> reports = loader.loadAll(mods.path());
  unsetenv("VELLUM_CALLER_PICTURE");

  // Seven failing mods and the caller: a failure still yields a report of its own.
  ASSERT_EQ(reports.size(), 8u);
  struct Expected {
    const char* name;
    const char* errorPart;
  };
  // The last three are looked up by folder name. Two of those manifests do give a name, NoEntry
  // and Outside, but a manifest that is turned down is reported under its folder.
  for (Expected expected :
       {Expected{"Refuser", "refused"}, Expected{"Thrower", "the mod is broken"},
        Expected{"MissingSymbol", "_ZN5Level20operationNobodyHasEv"},
        Expected{"NoLibrary", "cannot open"}, Expected{"e-bad-manifest", "not a JSON object"},
        Expected{"f-no-entry", "\"entry\""}, Expected{"g-entry-outside", "file name"}}) {
    const ll::mod::ModLoadReport* report = reportFor(reports, expected.name);
    // Fatal, because the report is dereferenced next.
    ASSERT_NE(report, nullptr) << expected.name;
    EXPECT_FALSE(report->enabled) << expected.name;
    EXPECT_NE(report->error.find(expected.errorPart), std::string::npos)
        << expected.name << ": " << report->error;
  }
  const ll::mod::ModLoadReport* caller = reportFor(reports, "VellumCaller");
  ASSERT_NE(caller, nullptr);
  EXPECT_TRUE(caller->enabled) << caller->error;
  // Just the caller is kept; a mod that failed to load does not stay in the loader's list.
  ASSERT_EQ(loader.mods().size(), 1u);
}

TEST(ModLoaderTest, CallerModReachesVellumFromItsEnableHook) {
  LoadedPlugin& plugin = LoadedPlugin::get();
  ModsFolder mods;
  mods.add("VellumCaller", manifest("VellumCaller", "libvellum_caller.so"),
           std::filesystem::path(EXAMPLE_MODS_DIR) / "VellumCaller" / "libvellum_caller.so");
  std::string picture = (mods.path() / "caller.bin").string();
  vellum::testing::writeFile(picture, vellum::testing::patternedPixelFile(22));
  // Taken before the load, since the mod adds a map of its own and reports how many it found
  // beforehand.
  std::size_t storedBefore = vellum::remote::getMapList().size();

  setenv("VELLUM_CALLER_PICTURE", picture.c_str(), 1);
  ll::mod::ModLoader loader;
  loader.loadAll(mods.path());
  unsetenv("VELLUM_CALLER_PICTURE");

  RemoteCall::ValueType report = RemoteCall::importFunc("VellumCaller", "report")({});
  // Refers into report, which must stay alive while the fields are read.
  const auto& fields = std::get<RemoteCall::ObjectType>(report.value);
  EXPECT_EQ(std::get<RemoteCall::NumberType>(fields.at("mapsWhenEnabled").value).i,
            static_cast<std::int64_t>(storedBefore));
  std::int64_t newMap = std::get<RemoteCall::NumberType>(fields.at("newMap").value).i;
  // New maps get numbers below the 32-bit range, so a number cut to 32 bits on its way would fail
  // here.
  ASSERT_LT(newMap, std::int64_t{INT32_MIN});
  // Pixel 1 is made of file bytes 4 to 7, lowest byte first. The casts to unsigned char stop sign
  // extension, and the top byte is widened to 32 unsigned bits before its shift by 24, which could
  // otherwise run into the sign of an int.
  EXPECT_EQ(plugin.server.client().latestFace(newMap)->at(1),
            static_cast<std::uint32_t>(
                static_cast<unsigned char>(vellum::testing::patternedPixelFile(22)[4]) |
                static_cast<unsigned char>(vellum::testing::patternedPixelFile(22)[5]) << 8 |
                static_cast<unsigned char>(vellum::testing::patternedPixelFile(22)[6]) << 16 |
                static_cast<std::uint32_t>(
                    static_cast<unsigned char>(vellum::testing::patternedPixelFile(22)[7]))
                    << 24));
}

TEST(ModLoaderTest, LoadsSeveralFoldersInOrderAndRefusesATakenName) {
  LoadedPlugin::get();
  ModsFolder first;
  first.add("VellumCaller", manifest("VellumCaller", "libvellum_caller.so"),
            std::filesystem::path(EXAMPLE_MODS_DIR) / "VellumCaller" / "libvellum_caller.so");
  ModsFolder second;
  // Would refuse to load if it were loaded at all: the name is refused before its library opens.
  second.add("a-same-name", manifest("VellumCaller", "libvellum_test_refusing_mod.so"),
             testMod("libvellum_test_refusing_mod.so"));
  second.add("b-other", manifest("Thrower", "libvellum_test_throwing_mod.so"),
             testMod("libvellum_test_throwing_mod.so"));

  ll::mod::ModLoader loader;
  std::vector<ll::mod::ModLoadReport> reports =
      loader.loadAll({first.path(), "/nonexistent/mods", second.path()});

  // One report from the first folder, one for the folder that cannot be read and two from the
  // last, in the order the folders were given.
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].name, "VellumCaller");
  EXPECT_TRUE(reports[0].enabled) << reports[0].error;
  EXPECT_NE(reports[1].error.find("cannot read the mods folder"), std::string::npos);
  EXPECT_EQ(reports[2].name, "VellumCaller");
  EXPECT_FALSE(reports[2].enabled);
  // The message names the folder that holds the name already, here the one from the first
  // ModsFolder.
  EXPECT_NE(
      reports[2].error.find("already loaded from " + (first.path() / "VellumCaller").string()),
      std::string::npos)
      << reports[2].error;
  // Neither the unreadable folder nor the refused name keeps the loader from trying the next mod.
  EXPECT_NE(reports[3].error.find("the mod is broken"), std::string::npos) << reports[3].error;
  EXPECT_EQ(loader.mods().size(), 1u);
}

// A single missing folder also comes back as a report, neither as an exception nor as an empty
// list.
TEST(ModLoaderTest, MissingModsFolderIsReported) {
  ll::mod::ModLoader loader;
  std::vector<ll::mod::ModLoadReport> reports = loader.loadAll("/nonexistent/mods");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].enabled);
  EXPECT_NE(reports[0].error.find("cannot read"), std::string::npos);
}

}  // namespace
