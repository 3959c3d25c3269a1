// vellum-host on worlds copied and then damaged: a lost CURRENT file, one bit flipped in a
// table's data, in a table's key or in the log. Damage is an error naming the world, never a
// wrong answer and never a world made afresh; `repair` brings back what the tables still hold.
// Every world the host opens is kept to its owner.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "face_checks.h"
#include "host_runs.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::Child;
using vellum::testing::expectedFace;
using vellum::testing::faceDifference;
using vellum::testing::HostProgram;
using vellum::testing::lines;
using vellum::testing::patternedPixelFile;
using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

namespace fs = std::filesystem;

constexpr int kMaps = 3;

ProcessResult host(const fs::path& world, const std::vector<std::string>& args,
                   const std::string& input = {}) {
  return HostProgram{VELLUM_HOST, {"--mods", VELLUM_MODS_DIR}}.run(world.string(), args, input);
}

// The one non-empty file of the world's database whose name ends in extension.
fs::path databaseFile(const fs::path& world, const std::string& extension) {
  fs::path found;
  for (const auto& entry : fs::directory_iterator(world / "db")) {
    if (entry.path().extension() == extension && fs::file_size(entry.path()) > 0) {
      EXPECT_TRUE(found.empty()) << "two " << extension << " files";
      found = entry.path();
    }
  }
  EXPECT_FALSE(found.empty()) << "no " << extension << " file";
  return found;
}

// Flips one bit of the byte at distance after the first occurrence of text in file.
void flipBitAfter(const fs::path& file, const std::string& text, std::ptrdiff_t distance) {
  std::string bytes = readFile(file);
  std::size_t at = bytes.find(text);
  ASSERT_NE(at, std::string::npos) << text << " not in " << file;
  std::size_t offset = at + static_cast<std::size_t>(distance);
  ASSERT_LT(offset, bytes.size());
  bytes[offset] = static_cast<char>(bytes[offset] ^ 0x02);
  writeFile(file, bytes);
}

std::uint64_t readVarint(const std::string& bytes, std::size_t* position) {
  std::uint64_t value = 0;
  for (int shift = 0; *position < bytes.size(); shift += 7) {
    auto byte = static_cast<unsigned char>(bytes[(*position)++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

// Sets the type byte of table's index block to 2 (zlib), leaving its checksum as it was: a
// damaged byte that only looks like the game's compression.
void markIndexBlockZlibWithoutItsChecksum(const fs::path& table) {
  std::string bytes = readFile(table);
  std::size_t position = bytes.size() - 48;
  readVarint(bytes, &position);  // the metaindex block's offset and size
  readVarint(bytes, &position);
  std::uint64_t offset = readVarint(bytes, &position);
  std::uint64_t size = readVarint(bytes, &position);
  ASSERT_LT(offset + size, bytes.size());
  ASSERT_EQ(bytes[offset + size], '\0');
  bytes[offset + size] = 2;
  writeFile(table, bytes);
}

// A world of kMaps maps whose records sit in a table file (a second process moved them there
// from the log), made once for all cases.
class PristineWorld {
 public:
  PristineWorld() {
    std::vector<std::string> args = {"add"};
    for (int i = 0; i < kMaps; ++i) {
      writeFile(picture(i), patternedPixelFile(900 + static_cast<unsigned>(i)));
      args.push_back(picture(i).string());
    }
    ProcessResult added = host(world(), args);
    for (const std::string& line : lines(added.out)) numbers_.push_back(std::stoll(line));
    ProcessResult listed = host(world(), {"list"});
    if (added.exitCode != 0 || listed.exitCode != 0 || numbers_.size() != kMaps) {
      ADD_FAILURE() << "cannot make the world: " << added.err << listed.err;
    }
  }
  [[nodiscard]] fs::path world() const { return folder_ / "world"; }
  [[nodiscard]] fs::path picture(int index) const {
    return folder_ / ("pic" + std::to_string(index) + ".bin");
  }
  [[nodiscard]] const std::vector<std::int64_t>& numbers() const { return numbers_; }
  [[nodiscard]] std::string key(int index) const {
    return "map_" + std::to_string(numbers_.at(static_cast<std::size_t>(index)));
  }

 private:
  TemporaryFolder folder_;
  std::vector<std::int64_t> numbers_;
};

const PristineWorld& pristine() {
  static const PristineWorld* const kWorld = new PristineWorld();
  return *kWorld;
}

// One way of damaging a copied world, and what must not answer on it.
struct Damage {
  const char* name;
  std::function<void(const fs::path& world)> apply;
  bool everyMapFails;   // every read fails (the world does not open)
  int mapThatFails;     // otherwise: the map whose render must fail
  int mapsAfterRepair;  // how many maps the repaired world must still list at least
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

std::vector<Damage> damages() {
  return {
      {"CurrentFileDeleted", [](const fs::path& world) { fs::remove(world / "db" / "CURRENT"); },
       true, -1, kMaps},
      {"ManifestDeleted",
       [](const fs::path& world) {
         for (const auto& entry : fs::directory_iterator(world / "db")) {
           if (entry.path().filename().string().starts_with("MANIFEST-")) fs::remove(entry);
         }
       },
       true, -1, kMaps},
      {"TableCutShort",
       [](const fs::path& world) {
         fs::path table = databaseFile(world, ".ldb");
         fs::resize_file(table, fs::file_size(table) - 10);
       },
       true, -1, 0},
      {"IndexBlockTypeDamagedToZlib",
       [](const fs::path& world) {
         markIndexBlockZlibWithoutItsChecksum(databaseFile(world, ".ldb"));
       },
       true, -1, 0},
      {"BitFlippedInAMapsData",
       [](const fs::path& world) {
         flipBitAfter(databaseFile(world, ".ldb"), pristine().key(1), 30000);
       },
       false, 1, kMaps - 1},
      {"BitFlippedInAMapsKey",
       [](const fs::path& world) {
         const std::string key = pristine().key(1);
         flipBitAfter(databaseFile(world, ".ldb"), key,
                      static_cast<std::ptrdiff_t>(key.size()) - 1);
       },
       false, 1, kMaps - 1},
      {"BitFlippedInTheLog",
       [](const fs::path& world) {
         // A fourth map, still in the log, damaged in the middle of its record.
         ASSERT_EQ(host(world, {"set", pristine().picture(0).string(), "77"}).exitCode, 0);
         flipBitAfter(databaseFile(world, ".log"), "map_77", 20000);
       },
       true, -1, kMaps},
  };
}

class DamagedWorldTest : public ::testing::TestWithParam<Damage> {
 protected:
  DamagedWorldTest() { fs::copy(pristine().world(), world(), fs::copy_options::recursive); }
  [[nodiscard]] fs::path world() const { return folder_ / "world"; }

  // An answer that is either right or an error naming the world.
  void expectRightOrNamedError(const ProcessResult& result, const std::string& what,
                               const std::function<void()>& checkRight) const {
    SCOPED_TRACE(what);
    if (result.exitCode == 0) {
      checkRight();
    } else {
      EXPECT_NE(result.err.find(world().string()), std::string::npos) << result.err;
    }
  }
  // The face map index renders as, or nothing when render fails (after checking its message).
  std::optional<std::string> render(int index) const {
    fs::path out = folder_ / "out.bin";
    fs::remove(out);
    ProcessResult result =
        host(world(), {"render", std::to_string(pristine().numbers()[index]), out.string()});
    if (result.exitCode == 0) return readFile(out);
    EXPECT_NE(result.err.find(world().string()), std::string::npos) << result.err;
    return std::nullopt;
  }
  [[nodiscard]] std::string face(int index) const {
    return expectedFace(readFile(pristine().picture(index)), true);
  }

  TemporaryFolder folder_;
};

TEST_P(DamagedWorldTest, AnswersRightOrFailsNamingTheWorldAndRepairBringsBackTheTables) {
  const Damage& damage = GetParam();
  const std::vector<std::int64_t>& numbers = pristine().numbers();
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kMaps));
  damage.apply(world());

  ProcessResult listed = host(world(), {"list"});
  if (damage.everyMapFails) {
    ASSERT_NE(listed.exitCode, 0) << "a damaged world answered: " << listed.out;
    EXPECT_NE(listed.err.find("repair"), std::string::npos) << listed.err;
    EXPECT_NE(listed.err.find(world().string()), std::string::npos) << listed.err;
    ASSERT_NE(host(world(), {"add", pristine().picture(0).string()}).exitCode, 0)
        << "a damaged world took a new map";
  }
  expectRightOrNamedError(listed, "list", [&] {
    std::set<std::string> expected;
    for (std::int64_t number : numbers) expected.insert(std::to_string(number));
    std::vector<std::string> got = lines(listed.out);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected);
  });
  for (int i = 0; i < kMaps; ++i) {
    std::optional<std::string> rendered = render(i);
    if (damage.everyMapFails || i == damage.mapThatFails) {
      EXPECT_FALSE(rendered) << "map " << i << " rendered from a damaged world";
    } else if (rendered) {
      EXPECT_EQ(faceDifference(rendered, face(i)), "") << "map " << i;
    }
  }
  ProcessResult got = host(
      world(), {"db", "get", pristine().key(damage.mapThatFails < 0 ? 0 : damage.mapThatFails)});
  expectRightOrNamedError(got, "db get", [&] { ADD_FAILURE() << "db get read a damaged record"; });
  // The delete of a damaged map, on a copy, so that the repair below always meets the world as it
  // was damaged: whether the map is stored cannot be told, so neither answer is given.
  const fs::path copy = folder_ / "deleted-in";
  fs::copy(world(), copy, fs::copy_options::recursive);
  ProcessResult deleted = host(
      copy, {"del", std::to_string(numbers[damage.mapThatFails < 0 ? 2 : damage.mapThatFails])});
  EXPECT_NE(deleted.exitCode, 0) << "a damaged map's delete answered " << deleted.out;
  EXPECT_NE(deleted.err.find(copy.string()), std::string::npos) << deleted.err;

  ProcessResult repaired = host(world(), {"repair"});
  ASSERT_EQ(repaired.exitCode, 0) << repaired.err;
  ProcessResult relisted = host(world(), {"list"});
  ASSERT_EQ(relisted.exitCode, 0) << relisted.err;
  std::vector<std::string> kept = lines(relisted.out);
  EXPECT_GE(static_cast<int>(kept.size()), damage.mapsAfterRepair) << relisted.out;
  EXPECT_EQ(repaired.out, std::to_string(kept.size()) + "\n");
  for (const std::string& number : kept) {
    bool stored = number == "77" || std::find_if(numbers.begin(), numbers.end(), [&](auto n) {
                                      return std::to_string(n) == number;
                                    }) != numbers.end();
    EXPECT_TRUE(stored) << "map " << number << " was never stored";
  }
  if (std::find(kept.begin(), kept.end(), "77") != kept.end()) {
    fs::path out = folder_ / "77.bin";
    ASSERT_EQ(host(world(), {"render", "77", out.string()}).exitCode, 0);
    EXPECT_EQ(faceDifference(readFile(out), face(0)), "") << "map 77";
  }
  for (int i = 0; i < kMaps; ++i) {
    bool listedAgain =
        std::find(kept.begin(), kept.end(), std::to_string(numbers[i])) != kept.end();
    if (listedAgain) {
      EXPECT_EQ(faceDifference(render(i), face(i)), "") << "map " << i;
    }
  }
  // A new number is never one the tables held.
  ProcessResult added = host(world(), {"add", pristine().picture(0).string()});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  std::int64_t fresh = std::stoll(added.out);
  for (std::int64_t number : numbers) EXPECT_NE(fresh, number);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedWorldTest, ::testing::ValuesIn(damages()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RepairTest, RefusesAWorldInUseAndAWorldWithoutADatabase) {
  TemporaryFolder folder;
  const fs::path world = folder / "world";
  fs::copy(pristine().world(), world, fs::copy_options::recursive);
  {
    Child console({VELLUM_HOST, "--world", world.string(), "--mods", VELLUM_MODS_DIR, "console"});
    console.feed("list\n");
    for (int i = 0; i < 600 && console.out().size() < pristine().numbers().size(); ++i) {
      console.collect(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(console.out().empty()) << "the console never answered: " << console.err();
    ProcessResult refused = host(world, {"repair"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("in use"), std::string::npos) << refused.err;
    EXPECT_EQ(console.finish(), 0) << console.err();
  }
  EXPECT_EQ(lines(host(world, {"list"}).out).size(), pristine().numbers().size());

  ProcessResult none = host(folder / "nowhere", {"repair"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no database"), std::string::npos) << none.err;
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

// A world made by another program with the usual modes (folder 0755, files 0644).
TEST(WorldModeTest, EveryWorldTheHostOpensIsKeptToItsOwner) {
  TemporaryFolder folder;
  fs::copy(pristine().world(), folder / "world", fs::copy_options::recursive);
  const fs::path world = folder / "world";
  for (const fs::path& path : {world, world / "db"}) {
    fs::permissions(path, fs::perms(0755), fs::perm_options::replace);
  }
  ASSERT_EQ(host(world, {"list"}).exitCode, 0);
  for (const fs::path& path : {world, world / "db"}) {
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all) << path;
  }
  ASSERT_EQ(host(folder / "new-world", {"console"}).exitCode, 0);
  EXPECT_EQ(fs::status(folder / "new-world").permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
