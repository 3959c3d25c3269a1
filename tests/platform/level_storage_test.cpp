/*
 * Exercises LevelStorage against real databases on disk: how keys are stored, matched and walked,
 * when a world may be opened, and which StatusCode a refusal carries. Each test works in a
 * temporary folder of its own, on a path named "world" inside it. A storage object holds its world
 * for as long as it lives, so tests reopen by letting the earlier object go, or keep it alive to
 * provoke a refusal. The parameterized cases first bring a folder into a bad state, then open it
 * without leave to create.
 */
#include "mc/level_storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "temporary_folder.h"

namespace {

using vellum::testing::TemporaryFolder;

class LevelStorageTest : public ::testing::Test {
 protected:
  // Opens with default options, which create the world when it is missing. Two calls in one test
  // name the same world, so the second succeeds only after the first result is destroyed.
  std::unique_ptr<LevelStorage> open() { return LevelStorage::open(folder_.path() / "world"); }

  TemporaryFolder folder_;
};

TEST_F(LevelStorageTest, CategoryDoesNotChangeWhereAKeyLives) {
  auto storage = open();
  storage->put("map_1", "six", kMapCategory);
  // Same key under another category: this replaces "six" instead of adding a second entry, so
  // every lookup below must give "seven".
  storage->put("map_1", "seven", StorageCategory{7});

  for (StorageCategory category : {kMapCategory, kServerCategory, StorageCategory{-1}}) {
    EXPECT_TRUE(storage->hasKey("map_1", category));
    EXPECT_EQ(storage->get("map_1", category), "seven");
  }
  storage->deleteData("map_1", StorageCategory{9});
  EXPECT_FALSE(storage->hasKey("map_1", kMapCategory));
}

TEST_F(LevelStorageTest, HasKeyIsExactNotPrefix) {
  auto storage = open();
  // The stored key sits between the two absent ones: "map_1" is a prefix of it and "map_123"
  // extends it, so a lookup that settles for the nearest key fails on one of them.
  storage->put("map_12", "x", kMapCategory);
  EXPECT_FALSE(storage->hasKey("map_1", kMapCategory));
  EXPECT_FALSE(storage->hasKey("map_123", kMapCategory));
  EXPECT_TRUE(storage->hasKey("map_12", kMapCategory));
}

TEST_F(LevelStorageTest, WalkHandsOverTextAfterPrefixOfMatchingKeysOnly) {
  auto storage = open();
  // A key equal to the prefix counts as a match and is handed over as empty text.
  storage->put("map_", "empty", kMapCategory);
  storage->put("map_2", "two", kMapCategory);
  storage->put("map_10", "ten", kMapCategory);
  // In byte order "mapx" comes after the "map_" keys and "map" before them, so the walk has to
  // stop at both ends.
  storage->put("mapx", "no", kMapCategory);
  storage->put("map", "no", kMapCategory);
  storage->put("~local_player", "no", StorageCategory{7});
  // The length is explicit because the literal starts with NUL bytes: 4 bytes of prefix plus the 5
  // of "map_5" make 9.
  storage->put(std::string("\0\0\0\x06map_5", 9), "no: a key of the earlier layout's bytes",
               kMapCategory);

  std::map<std::string, std::string> seen;
  std::vector<std::string> order;
  storage->forEachKeyWithPrefix("map_", StorageCategory{7},
                                [&](std::string_view key, std::string_view value) {
                                  // The vector records the order of the calls, which the sorted
                                  // map would hide.
                                  order.emplace_back(key);
                                  seen.emplace(key, value);
                                });
  // Byte order, not numeric: "10" precedes "2" because '1' is less than '2'.
  EXPECT_EQ(order, (std::vector<std::string>{"", "10", "2"}));
  EXPECT_EQ(seen["2"], "two");
}

TEST_F(LevelStorageTest, KeysMayHoldAnyBytes) {
  auto storage = open();
  std::string key("a\0b\xff", 4);
  storage->put(key, std::string("v\0", 2), kMapCategory);
  EXPECT_TRUE(storage->hasKey(key, kMapCategory));
  // "a" is what the key would shrink to if it were cut at its NUL byte.
  EXPECT_FALSE(storage->hasKey("a", kMapCategory));
  EXPECT_EQ(storage->get(key, kMapCategory), std::string("v\0", 2));
}

TEST_F(LevelStorageTest, DataSurvivesReopen) {
  // The temporary storage is destroyed at the end of this statement, which releases the world for
  // the next open.
  open()->put("map_7", "kept", kMapCategory);
  EXPECT_EQ(open()->get("map_7", kMapCategory), "kept");
}

TEST_F(LevelStorageTest, SecondOpenOfAHeldWorldNamesTheFolder) {
  auto first = open();
  try {
    open();
    FAIL() << "a held world opened twice";
  } catch (const StorageError& error) {
    EXPECT_NE(std::string(error.what()).find((folder_.path() / "world").string()),
              std::string::npos);
    EXPECT_NE(std::string(error.what()).find("in use"), std::string::npos) << error.what();
  }
}

TEST_F(LevelStorageTest, WorldThatIsAFileIsRefusedClearly) {
  vellum::testing::writeFile(folder_ / "world", "not a folder");
  EXPECT_THROW(open(), StorageError);
}

// A world that does not open says why with a code beside its message, also when the reason comes
// from LevelDB: callers decide by the code.
struct BrokenWorld {
  const char* name;
  // Runs before the open, on a path where nothing exists yet, and must leave no storage open, or
  // the refusal would be for a held world.
  std::function<void(const std::filesystem::path& world)> make;
  vellum::StatusCode code;
};

void PrintTo(const BrokenWorld& world, std::ostream* out) { *out << world.name; }

class BrokenWorldTest : public LevelStorageTest, public testing::WithParamInterface<BrokenWorld> {};

TEST_P(BrokenWorldTest, IsRefusedWithItsCode) {
  const std::filesystem::path world = folder_.path() / "world";
  GetParam().make(world);
  StorageOptions readOnly;
  // With creation allowed, the missing and the empty folder would become new worlds instead of
  // giving kNotFound.
  readOnly.mayCreate = false;
  try {
    LevelStorage::open(world, readOnly);
    FAIL() << "opened";
  } catch (const StorageError& error) {
    EXPECT_EQ(error.code(), GetParam().code) << error.what();
    EXPECT_NE(std::string(error.what()).find(world.string()), std::string::npos) << error.what();
  }
}

void storedWorld(const std::filesystem::path& world) {
  LevelStorage::open(world)->put("map_1", "one", kMapCategory);
}

// Gives the first manifest the directory listing yields, or an empty path when there is none.
std::filesystem::path manifestOf(const std::filesystem::path& world) {
  for (const auto& entry : std::filesystem::directory_iterator(world / "db")) {
    if (entry.path().filename().string().starts_with("MANIFEST-")) return entry.path();
  }
  return {};
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, BrokenWorldTest,
    testing::Values(BrokenWorld{"Missing", [](const std::filesystem::path&) {},
                                vellum::StatusCode::kNotFound},
                    BrokenWorld{"EmptyFolder",
                                [](const std::filesystem::path& world) {
                                  std::filesystem::create_directory(world);
                                },
                                vellum::StatusCode::kNotFound},
                    BrokenWorld{"AFile",
                                [](const std::filesystem::path& world) {
                                  vellum::testing::writeFile(world, "not a folder");
                                },
                                vellum::StatusCode::kInvalidArgument},
                    BrokenWorld{"LostItsCurrentFile",
                                [](const std::filesystem::path& world) {
                                  storedWorld(world);
                                  // The other database files stay, so this counts as a damaged
                                  // world and not as an absent one.
                                  std::filesystem::remove(world / "db" / "CURRENT");
                                },
                                vellum::StatusCode::kCorruption},
                    // LevelDB finds this damage itself: its Corruption comes through as the code.
                    BrokenWorld{"DamagedManifest",
                                [](const std::filesystem::path& world) {
                                  storedWorld(world);
                                  // CURRENT still names this manifest, so LevelDB reads the
                                  // overwritten bytes when it opens.
                                  vellum::testing::writeFile(manifestOf(world),
                                                             std::string(100, '\x5a'));
                                },
                                vellum::StatusCode::kCorruption}),
    [](const testing::TestParamInfo<BrokenWorld>& info) { return info.param.name; });

TEST_F(LevelStorageTest, AHeldWorldIsInUse) {
  auto first = open();
  try {
    open();
    FAIL() << "a held world opened twice";
  } catch (const StorageError& error) {
    EXPECT_EQ(error.code(), vellum::StatusCode::kInUse) << error.what();
  }
}

TEST_F(LevelStorageTest, NewWorldFolderIsPrivateToItsOwner) {
  open();
  auto permissions = std::filesystem::status(folder_.path() / "world").permissions();
  // Masks out the owner's bits: mode 0700 leaves nothing, while 0750 would leave 0050 and fail.
  EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

}  // namespace
