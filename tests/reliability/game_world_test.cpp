// vellum-host on worlds whose tables the game's own LevelDB compressed with zlib: worlds written
// by npm's leveldb-zlib (zlib_world/, make_zlib_worlds.js) and the world the game wrote that npm's
// bedrock-provider ships for its tests. Every command answers as it does on a plain world holding
// the same keys, and afterwards leveldb-zlib reads every key, those the command did not write
// byte for byte as before.
#include <gtest/gtest.h>
#include <leveldb/db.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "face_checks.h"
#include "folder_snapshot.h"
#include "host_runs.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::differences;
using vellum::testing::expectedFace;
using vellum::testing::faceDifference;
using vellum::testing::HostProgram;
using vellum::testing::patternedPixelFile;
using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runProcess;
using vellum::testing::snapshot;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

namespace fs = std::filesystem;

ProcessResult host(const fs::path& world, const std::vector<std::string>& args,
                   const std::string& input = {}) {
  return HostProgram{VELLUM_HOST, {"--mods", VELLUM_MODS_DIR}}.run(world.string(), args, input);
}

// Every key of the database in dbDir as npm's leveldb-zlib reads it: hex key to the hex of its
// value (values) or of the value's SHA-256. Fails the test when leveldb-zlib cannot read it all.
// The NODE_PATH setting that finds the fetched npm packages, for /usr/bin/env.
const std::string kNodePath = std::string("NODE_PATH=") + VELLUM_NODE_MODULES;

// A script or program of zlib_world/, beside the fixtures.
std::string fixtureTool(const char* name) { return std::string(VELLUM_ZLIB_WORLDS) + "/" + name; }

std::map<std::string, std::string> readWithLeveldbZlib(const fs::path& dbDir, bool values) {
  std::vector<std::string> argv = {"/usr/bin/env", kNodePath, "node", fixtureTool("read_keys.js")};
  if (values) argv.emplace_back("--values");
  argv.push_back(dbDir.string());
  ProcessResult read = runProcess(argv);
  EXPECT_EQ(read.exitCode, 0) << "leveldb-zlib cannot read " << dbDir << ": " << read.err;
  std::map<std::string, std::string> keys;
  std::istringstream lines(read.out);
  std::string key;
  std::string value;
  while (lines >> key >> value) keys[key] = value;
  return keys;
}

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string toHex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (char character : bytes) {
    auto byte = static_cast<unsigned char>(character);
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0xF]);
  }
  return hex;
}

// Writes entries (hex keys and values) into a new uncompressed database in dbDir.
void writePlainDatabase(const fs::path& dbDir, const std::map<std::string, std::string>& entries) {
  leveldb::Options options;
  options.create_if_missing = true;
  options.compression = leveldb::kNoCompression;
  leveldb::DB* raw = nullptr;
  ASSERT_TRUE(leveldb::DB::Open(options, dbDir.string(), &raw).ok());
  std::unique_ptr<leveldb::DB> db(raw);
  leveldb::WriteBatch batch;
  for (const auto& [key, value] : entries) batch.Put(fromHex(key), fromHex(value));
  ASSERT_TRUE(db->Write(leveldb::WriteOptions(), &batch).ok());
  db->CompactRange(nullptr, nullptr);
}

// The block types of every block of the table file at path (table_blocks.py beside the fixtures).
std::set<unsigned> blockTypes(const fs::path& table) {
  ProcessResult listed =
      runProcess({"/usr/bin/python3", fixtureTool("table_blocks.py"), table.string()});
  EXPECT_EQ(listed.exitCode, 0) << table << ": " << listed.err;
  std::set<unsigned> types;
  std::istringstream lines(listed.out);
  std::string role;
  std::string offset;
  std::string size;
  unsigned type = 0;
  std::string checksum;
  while (lines >> role >> offset >> size >> type >> checksum) types.insert(type);
  return types;
}

std::set<fs::path> tableFiles(const fs::path& dbDir) {
  std::set<fs::path> tables;
  for (const auto& entry : fs::directory_iterator(dbDir)) {
    if (entry.path().extension() == ".ldb" || entry.path().extension() == ".sst") {
      tables.insert(entry.path());
    }
  }
  return tables;
}

// Gives world, and everything in it, the modes another program gives: folders 0755, files 0644.
void giveModesOfAnotherProgram(const fs::path& world) {
  for (const auto& entry : fs::recursive_directory_iterator(world)) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
  fs::permissions(world, fs::perms(0755));
}

// A world of another program: its database folder, and a level.dat when it has one.
struct GameWorld {
  const char* name;
  fs::path db;
  fs::path levelDat;
};

void PrintTo(const GameWorld& world, std::ostream* out) { *out << world.name; }

const std::vector<GameWorld>& gameWorlds() {
  static const std::vector<GameWorld> kWorlds = [] {
    std::vector<GameWorld> worlds;
    for (const char* name :
         {"world", "compacted", "plain_first_blocks", "log_only", "zlib_stream"}) {
      const fs::path folder = fs::path(VELLUM_ZLIB_WORLDS) / name;
      worlds.push_back({name, folder / "db", folder / "level.dat"});
    }
    worlds.push_back({"mctestdb", VELLUM_MCTESTDB, {}});
    return worlds;
  }();
  return kWorlds;
}

// A command, with PIC, VALUE and OUT standing for files in the test's folder, and the keys
// (as text) it may change or remove; every other key stays as it was.
struct GameCommand {
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> mayChange = {};
};

void PrintTo(const GameCommand& command, std::ostream* out) { *out << command.name; }

const std::vector<GameCommand> kCommands = {
    {"list", {"list"}},
    {"add", {"add", "PIC"}},
    {"addNoAlpha", {"add", "--no-alpha", "PIC"}},
    {"set", {"set", "PIC", "-5"}, {"map_-5"}},
    {"del", {"del", "-4294967295"}, {"map_-4294967295"}},
    {"render", {"render", "-4294967295", "OUT"}},
    {"gallery", {"gallery", "OUT"}},
    {"dbKeys", {"db", "keys"}},
    {"dbGet", {"db", "get", "map_-77"}},
    {"dbPut", {"db", "put", "extra", "VALUE"}, {"extra"}},
    {"dbDel", {"db", "del", "map_-77"}, {"map_-77"}},
    {"call", {"call", "Vellum", "getMapList"}},
    {"console", {"console"}},
    {"inbox", {"--inbox", "OUT", "add", "PIC"}},
    {"repair", {"repair"}},
};

class GameWorldTest : public ::testing::TestWithParam<std::tuple<GameWorld, GameCommand>> {
 protected:
  GameWorldTest() {
    writeFile(folder_ / "pic.bin", patternedPixelFile(3));
    writeFile(folder_ / "value.bin", "value");
  }

  // A copy of the game's world in folder/name, with the modes another program gives.
  fs::path copyWorld(const std::string& name) const {
    const GameWorld& source = std::get<0>(GetParam());
    fs::path world = folder_ / name;
    fs::create_directories(world);
    fs::copy(source.db, world / "db", fs::copy_options::recursive);
    if (!source.levelDat.empty()) fs::copy_file(source.levelDat, world / "level.dat");
    giveModesOfAnotherProgram(world);
    return world;
  }

  // The command's words for a run on world, its outputs named after the world.
  std::vector<std::string> words(const fs::path& world) const {
    std::vector<std::string> words = std::get<1>(GetParam()).words;
    for (std::string& word : words) {
      if (word == "PIC") word = (folder_ / "pic.bin").string();
      if (word == "VALUE") word = (folder_ / "value.bin").string();
      if (word == "OUT") word = world.string() + "-out";
    }
    return words;
  }

  std::string input() const {
    if (std::get<1>(GetParam()).words.front() != "console") return {};
    return "list\nadd " + (folder_ / "pic.bin").string() + "\nlist\n";
  }

  TemporaryFolder folder_;
};

TEST_P(GameWorldTest, AnswersAsOnAPlainWorldAndKeepsEveryOtherKey) {
  const GameCommand& command = std::get<1>(GetParam());
  const fs::path world = copyWorld("game");
  const std::map<std::string, std::string> values = readWithLeveldbZlib(world / "db", true);
  ASSERT_FALSE(values.empty());
  const std::map<std::string, std::string> before = readWithLeveldbZlib(world / "db", false);

  // The same keys and values in an uncompressed database, beside the same level.dat.
  const fs::path plain = folder_ / "plain";
  fs::create_directories(plain);
  writePlainDatabase(plain / "db", values);
  if (fs::exists(world / "level.dat")) fs::copy_file(world / "level.dat", plain / "level.dat");
  const std::set<fs::path> tablesBefore = tableFiles(world / "db");

  ProcessResult onPlain = host(plain, words(plain), input());
  ProcessResult onGame = host(world, words(world), input());
  // Outputs are named after their world.
  for (std::size_t at = onPlain.out.find(plain.string()); at != std::string::npos;
       at = onPlain.out.find(plain.string(), at)) {
    onPlain.out.replace(at, plain.string().size(), world.string());
  }
  EXPECT_EQ(onGame.exitCode, onPlain.exitCode)
      << onGame.err << "\non a plain world: " << onPlain.err;
  EXPECT_EQ(onGame.out, onPlain.out) << onGame.err;

  // leveldb-zlib reads the world whole; what the command did not write is as it was.
  const std::map<std::string, std::string> after = readWithLeveldbZlib(world / "db", false);
  std::set<std::string> mayChange;
  for (const std::string& key : command.mayChange) mayChange.insert(toHex(key));
  for (const auto& [key, hash] : before) {
    if (mayChange.count(key) != 0) continue;
    auto found = after.find(key);
    ASSERT_NE(found, after.end()) << "lost the key " << fromHex(key);
    EXPECT_EQ(found->second, hash) << "changed the key " << fromHex(key);
  }
  // Every key it added is a map it made from the picture, and every table it wrote holds only
  // uncompressed or raw deflate blocks.
  for (const auto& [key, hash] : after) {
    if (before.count(key) != 0 || mayChange.count(key) != 0) continue;
    const std::string text = fromHex(key);
    ASSERT_EQ(text.rfind("map_", 0), 0u) << "added the key " << text;
    ProcessResult rendered =
        host(world, {"render", text.substr(4), (folder_ / "face.bin").string()});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    const bool noAlpha = command.words.size() > 1 && command.words[1] == "--no-alpha";
    EXPECT_EQ(faceDifference(readFile(folder_ / "face.bin"),
                             expectedFace(patternedPixelFile(3), !noAlpha)),
              "")
        << text;
  }
  for (const fs::path& table : tableFiles(world / "db")) {
    if (tablesBefore.count(table) != 0) continue;
    for (unsigned type : blockTypes(table)) {
      EXPECT_TRUE(type == 0 || type == 4) << table << " holds a block of type " << type;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, GameWorldTest,
                         ::testing::Combine(::testing::ValuesIn(gameWorlds()),
                                            ::testing::ValuesIn(kCommands)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// A copy of the fixture world name of zlib_world/, with the modes another program gives.
fs::path copyFixture(const TemporaryFolder& folder, const std::string& name) {
  fs::path world = folder / name;
  fs::copy(fs::path(VELLUM_ZLIB_WORLDS) / name, world, fs::copy_options::recursive);
  giveModesOfAnotherProgram(world);
  return world;
}

// Tables with a block of a type that no LevelDB here reads (7, with a checksum that matches):
// every command is refused naming it, and no file or mode changes.
class UnknownBlockTypeTest : public ::testing::TestWithParam<GameCommand> {};

TEST_P(UnknownBlockTypeTest, IsRefusedNamingTheTypeAndLeavesEveryFileAndMode) {
  TemporaryFolder folder;
  const fs::path world = copyFixture(folder, "unknown_type");
  writeFile(folder / "pic.bin", patternedPixelFile(1));
  writeFile(folder / "value.bin", "value");
  std::vector<std::string> words = GetParam().words;
  for (std::string& word : words) {
    if (word == "PIC") word = (folder / "pic.bin").string();
    if (word == "VALUE") word = (folder / "value.bin").string();
    if (word == "OUT") word = (folder / "out").string();
  }
  auto before = snapshot(world);
  ProcessResult result =
      host(world, words, words.front() == "console" ? "list\nadd " + words.back() + "\n" : "");
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.err.find("block type 7"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(world.string()), std::string::npos) << result.err;
  EXPECT_EQ(differences(before, snapshot(world)), "");
}

INSTANTIATE_TEST_SUITE_P(Commands, UnknownBlockTypeTest, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// The tables a host writes: raw deflate into a world of zlib tables, as the game writes them;
// uncompressed into a world it made, which Debian's python3-plyvel then reads.
TEST(NewTablesTest, KeepTheCompressionOfTheWorld) {
  TemporaryFolder folder;
  writeFile(folder / "pic.bin", patternedPixelFile(4));
  const std::string pic = (folder / "pic.bin").string();
  const fs::path game = copyFixture(folder, "compacted");
  const fs::path ours = folder / "ours";
  for (const fs::path& world : {game, ours}) {
    ASSERT_EQ(host(world, {"add", pic, pic, pic}).exitCode, 0);
    // The next opening writes the log's records into a table.
    ASSERT_EQ(host(world, {"list"}).exitCode, 0);
  }
  const std::set<fs::path> fixtureTables =
      tableFiles(fs::path(VELLUM_ZLIB_WORLDS) / "compacted" / "db");
  std::set<unsigned> written;
  for (const fs::path& table : tableFiles(game / "db")) {
    if (fixtureTables.count(fs::path(VELLUM_ZLIB_WORLDS) / "compacted" / "db" / table.filename()) ==
        0) {
      for (unsigned type : blockTypes(table)) written.insert(type);
    }
  }
  EXPECT_EQ(written.count(4), 1u) << "no raw deflate block in the tables written";
  EXPECT_EQ(written.count(1) + written.count(2), 0u);

  std::set<unsigned> ourTypes;
  const std::set<fs::path> ourTables = tableFiles(ours / "db");
  ASSERT_FALSE(ourTables.empty());
  for (const fs::path& table : ourTables) {
    for (unsigned type : blockTypes(table)) ourTypes.insert(type);
  }
  EXPECT_EQ(ourTypes, std::set<unsigned>{0});
  ProcessResult plyvel = runProcess({"/usr/bin/python3", "-c",
                                     "import plyvel, sys\n"
                                     "db = plyvel.DB(sys.argv[1])\n"
                                     "print(sum(1 for key, _ in db.iterator(prefix=b'map_')))\n",
                                     (ours / "db").string()});
  EXPECT_EQ(plyvel.exitCode, 0) << plyvel.err;
  EXPECT_EQ(plyvel.out, "3\n");
}

// A map added to the world the game wrote, read back by readers nobody here wrote: leveldb-zlib
// for the world, prismarine-nbt for the record.
TEST(GameWorldMapTest, DecodesWithTheGamesReaders) {
  TemporaryFolder folder;
  const fs::path world = folder / "game";
  fs::create_directories(world);
  fs::copy(VELLUM_MCTESTDB, world / "db", fs::copy_options::recursive);
  std::string face = patternedPixelFile(6);
  face[3] = 0x40;  // one translucent pixel, kept as it is
  writeFile(folder / "pic.bin", face);
  ProcessResult added = host(world, {"add", (folder / "pic.bin").string()});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  const std::string number = added.out.substr(0, added.out.find('\n'));

  const std::map<std::string, std::string> values = readWithLeveldbZlib(world / "db", true);
  auto record = values.find(toHex("map_" + number));
  ASSERT_NE(record, values.end()) << "leveldb-zlib finds no map_" << number;
  writeFile(folder / "record.nbt", fromHex(record->second));
  ProcessResult decoded =
      runProcess({"/usr/bin/env", kNodePath, "node", fixtureTool("decode_map.js"),
                  (folder / "record.nbt").string()});
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  ProcessResult hashed = runProcess({"/usr/bin/sha256sum", (folder / "pic.bin").string()});
  EXPECT_EQ(decoded.out,
            "mapId=" + number + " width=128 height=128 colors=" + hashed.out.substr(0, 64) + "\n");
}

TEST(WorldInfoTest, TellsCompressionMapsAndStartCount) {
  TemporaryFolder folder;
  const fs::path game = copyFixture(folder, "world");
  ProcessResult info = host(game, {"info"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("compression: zlib"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("maps: 2\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("next start count: 4294967295\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("layout: plain keys\n"), std::string::npos) << info.out;

  ASSERT_EQ(host(folder / "new", {"console"}).exitCode, 0);
  ProcessResult fresh = host(folder / "new", {"info"});
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_NE(fresh.out.find("compression: none"), std::string::npos) << fresh.out;
  EXPECT_NE(fresh.out.find("maps: 0\n"), std::string::npos) << fresh.out;
}

// A table the host's user may not read is refused as such, before LevelDB opens the world (which
// would call it damaged) and before repair could move it aside as damaged.
TEST(UnreadableTableTest, IsRefusedAsPermissionDeniedAndNeverMoved) {
  // As root the host runs as another user, who must reach the world.
  TemporaryFolder folder(::geteuid() == 0 ? vellum::testing::systemTemporaryParent()
                                          : std::filesystem::temp_directory_path());
  const fs::path world = copyFixture(folder, "compacted");
  const fs::path table = *tableFiles(world / "db").begin();
  std::vector<std::string> asOtherUser;
  if (::geteuid() == 0) {
    // Root reads every file: the host runs as nobody, the world its own but for that table.
    for (const auto& entry : fs::recursive_directory_iterator(world)) {
      ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown(world.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(table.c_str(), 0, 0), 0);
    fs::permissions(table, fs::perms(0600));
    asOtherUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  } else {
    fs::permissions(table, fs::perms::none);
  }
  auto before = snapshot(world);
  for (const char* command : {"list", "repair"}) {
    std::vector<std::string> argv = asOtherUser;
    if (argv.empty()) argv.push_back(VELLUM_HOST);
    std::vector<std::string> line =
        HostProgram{VELLUM_HOST, {"--mods", VELLUM_MODS_DIR}}.commandLine(world.string(),
                                                                          {command});
    if (!asOtherUser.empty()) argv.insert(argv.end(), line.begin(), line.end());
    if (asOtherUser.empty()) argv = line;
    ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 1) << command << ": " << result.out;
    EXPECT_NE(result.err.find("permission denied"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(table.filename().string()), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("damaged"), std::string::npos) << result.err;
    EXPECT_EQ(differences(before, snapshot(world)), "") << command;
  }
}

}  // namespace

namespace {

// The offset of the first data block of the table file at path.
std::size_t firstDataBlockOffset(const fs::path& table) {
  ProcessResult listed =
      runProcess({"/usr/bin/python3", fixtureTool("table_blocks.py"), table.string()});
  std::istringstream lines(listed.out);
  std::string role;
  std::size_t offset = 0;
  lines >> role >> offset;
  return offset;
}

// repair on worlds of zlib tables: what a damaged block held is lost, everything else kept as
// it was, and the rebuilt tables are written as the game writes them.
TEST(GameWorldRepairTest, KeepsEveryKeyOutsideADamagedBlock) {
  TemporaryFolder folder;
  const fs::path world = copyFixture(folder, "compacted");
  const std::map<std::string, std::string> before = readWithLeveldbZlib(world / "db", false);
  const fs::path table = *tableFiles(world / "db").begin();
  std::string bytes = readFile(table);
  bytes[firstDataBlockOffset(table) + 40] ^= 0x40;
  writeFile(table, bytes);
  ProcessResult keys = host(world, {"db", "keys"});
  EXPECT_EQ(keys.exitCode, 1);
  EXPECT_NE(keys.err.find("repair"), std::string::npos) << keys.err;

  ProcessResult repaired = host(world, {"repair"});
  ASSERT_EQ(repaired.exitCode, 0) << repaired.err;
  const std::map<std::string, std::string> after = readWithLeveldbZlib(world / "db", false);
  for (const auto& [key, hash] : after) {
    auto found = before.find(key);
    ASSERT_NE(found, before.end()) << "repair made the key " << fromHex(key);
    EXPECT_EQ(found->second, hash) << "repair changed the key " << fromHex(key);
  }
  // One data block of a few KiB holds a few dozen records at most.
  EXPECT_GT(after.size(), before.size() - 40);
  EXPECT_LT(after.size(), before.size());
  for (const fs::path& rebuilt : tableFiles(world / "db")) {
    for (unsigned type : blockTypes(rebuilt)) {
      EXPECT_TRUE(type == 0 || type == 4) << rebuilt << " holds a block of type " << type;
    }
  }
}

TEST(GameWorldRepairTest, BringsBackAWorldThatLostItsCurrentFile) {
  TemporaryFolder folder;
  const fs::path world = copyFixture(folder, "compacted");
  const std::map<std::string, std::string> before = readWithLeveldbZlib(world / "db", false);
  fs::remove(world / "db" / "CURRENT");
  ProcessResult listed = host(world, {"list"});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_NE(listed.err.find("repair"), std::string::npos) << listed.err;

  ProcessResult repaired = host(world, {"repair"});
  ASSERT_EQ(repaired.exitCode, 0) << repaired.err;
  EXPECT_EQ(readWithLeveldbZlib(world / "db", false), before);
}

}  // namespace
