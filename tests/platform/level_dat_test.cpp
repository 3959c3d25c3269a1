// The world's level.dat as the game keeps it, and the number counter it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mc/connected_clients.h"
#include "mc/game_server.h"
#include "mc/level.h"
#include "temporary_folder.h"
#include "world_files.h"

namespace {

using vellum::testing::ProcessResult;
using vellum::testing::readFile;
using vellum::testing::runHost;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

// Little-endian NBT, built by hand as another program would write it.
std::string littleEndian(std::uint64_t value, int bytes) {
  // The lowest byte comes first, so the value 10 in four bytes is 0A 00 00 00. At most eight bytes
  // may be asked for, since a shift by 64 is undefined.
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}
// A named tag is its type byte, the length of the name in two bytes, the name, and then the
// payload exactly as the caller encoded it.
std::string tag(std::uint8_t type, const std::string& name, const std::string& payload) {
  return std::string(1, static_cast<char>(type)) + littleEndian(name.size(), 2) + name + payload;
}
// Type 4 is a Long. A negative argument turns into its two's complement on the way in, which is
// how a case below writes -3.
std::string longTag(const std::string& name, std::uint64_t value) {
  return tag(4, name, littleEndian(value, 8));
}
// The root is a compound (type 10) with an empty name. The zero appended as a char is the end tag
// that closes it; as a string literal it would append nothing.
std::string rootCompound(const std::string& fields) { return tag(10, "", fields + '\0'); }
// The file has an 8-byte header of version and length, and the length counts only the NBT behind
// it.
std::string levelDatFile(std::uint32_t version, const std::string& compound) {
  return littleEndian(version, 4) + littleEndian(compound.size(), 4) + compound;
}

class LevelDatTest : public ::testing::Test {
 protected:
  std::filesystem::path world() const { return folder_ / "world"; }
  std::filesystem::path levelDat() const { return world() / "level.dat"; }
  // Each call is one complete start: the level and its storage are gone on return, so a second
  // call opens the world anew and uses up the next start count.
  std::int64_t firstNumberOfARun() {
    Level level(LevelStorage::open(world()), clients_);
    return level.getNewUniqueID();
  }

  TemporaryFolder folder_;
  ConnectedClients clients_;
};

// A number has the start count as its upper 32 bits and a running number from 1 as its lower ones.
// The first start has count 0xFFFFFFFF, so its first number is 0xFFFFFFFF00000001, which is
// -4294967295 when signed. Counts go down from there, and the file already names 0xFFFFFFFE while
// this level is still open. A process that dies now can't cause its numbers to be given out again.
TEST_F(LevelDatTest, FirstNumberOfAStartIsHandedOutAfterTheNextCountIsWritten) {
  Level level(LevelStorage::open(world()), clients_);
  EXPECT_EQ(level.getNewUniqueID(), -4294967295);
  EXPECT_EQ(readFile(levelDat()),
            levelDatFile(10, rootCompound(longTag("worldStartCount", 0xFFFFFFFE))));
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(world())) {
    entries.push_back(entry.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"db", "level.dat"})) << "no temporary left";
}

// What lies where a fixed temporary name would be: a link to another file, a folder.
TEST_F(LevelDatTest, WhatLiesBesideLevelDatIsNeverWrittenThroughOrInTheWay) {
  LevelStorage::open(world());  // a world with a database and no level.dat yet
  writeFile(folder_ / "elsewhere", "someone else's");
  // A hard link shares its content with the other file, so writing to this name instead of a new
  // file would change that file too.
  std::filesystem::create_hard_link(folder_ / "elsewhere", world() / "level.dat.tmp");
  // The name is spelled like a mkstemp template that was never filled in.
  std::filesystem::create_directory(world() / "level.dat.XXXXXX");
  EXPECT_EQ(firstNumberOfARun(), -4294967295);
  // The second start has count 0xFFFFFFFE, and 0xFFFFFFFE00000001 is -8589934591. This shows that
  // the first start really replaced level.dat despite its neighbours.
  EXPECT_EQ(firstNumberOfARun(), -8589934591);
  EXPECT_EQ(readFile(folder_ / "elsewhere"), "someone else's");
  EXPECT_TRUE(std::filesystem::is_directory(world() / "level.dat.XXXXXX"));
}

std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    entries.push_back(entry.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

constexpr std::int64_t kSecondStartsFirst = static_cast<std::int64_t>(0xFFFFFFFE00000001);

// level.dat written ahead while the world opens (a run about to hand out numbers): the number
// and the file are those of the run without it, and nothing is left beside level.dat.
TEST_F(LevelDatTest, AStartWrittenAheadHandsOutWhatItWouldOtherwise) {
  ASSERT_EQ(firstNumberOfARun(), Level::kFirstUniqueId);
  GameServer server;
  Level& level = server.startLevel(world(), {}, /*makesMaps=*/true);
  EXPECT_EQ(level.getNewUniqueID(), kSecondStartsFirst);
  EXPECT_EQ(readFile(levelDat()),
            levelDatFile(10, rootCompound(longTag("worldStartCount", 0xFFFFFFFD))));
  EXPECT_EQ(entriesOf(world()), (std::vector<std::string>{"db", "level.dat"}));
}

// A run that hands out no number, or whose world is refused, leaves level.dat and the folder as
// they were, and the count it would have taken is the next run's.
TEST_F(LevelDatTest, AStartWrittenAheadButNotBegunLeavesNoTrace) {
  ASSERT_EQ(firstNumberOfARun(), Level::kFirstUniqueId);
  const std::string before = readFile(levelDat());
  {
    GameServer server;
    server.startLevel(world(), {}, /*makesMaps=*/true);
  }
  {
    std::unique_ptr<LevelStorage> holder = LevelStorage::open(world());
    GameServer refused;
    EXPECT_THROW(refused.startLevel(world(), {}, /*makesMaps=*/true), StorageError);
  }
  EXPECT_EQ(readFile(levelDat()), before);
  EXPECT_EQ(entriesOf(world()), (std::vector<std::string>{"db", "level.dat"}));
  EXPECT_EQ(firstNumberOfARun(), kSecondStartsFirst);
}

// What the start finds when the world is open differs from what was written ahead: the start
// writes what it finds, never the file written ahead.
struct StaleAheadCase {
  const char* name;
  // Run between the write ahead and the start: changes what the start finds.
  void (*change)(const std::filesystem::path& world, const std::filesystem::path& picture);
  std::int64_t firstNumber;      // the start's first number
  std::uint64_t countAfterward;  // worldStartCount once it began
};

void PrintTo(const StaleAheadCase& stale, std::ostream* out) { *out << stale.name; }

class StaleAheadTest : public LevelDatTest, public ::testing::WithParamInterface<StaleAheadCase> {};

TEST_P(StaleAheadTest, TheStartWritesWhatItFindsNotWhatWasWrittenAhead) {
  ASSERT_EQ(firstNumberOfARun(), Level::kFirstUniqueId);
  writeFile(folder_ / "pic.bin", vellum::testing::patternedPixelFile(5));
  std::future<std::optional<PreparedLevelDat>> ahead = Level::writeStartAhead(world());
  ahead.wait();
  GetParam().change(world(), folder_ / "pic.bin");
  Level level(LevelStorage::open(world()), clients_);
  level.useWrittenAhead(std::move(ahead));
  EXPECT_EQ(level.getNewUniqueID(), GetParam().firstNumber);
  EXPECT_EQ(readFile(levelDat()),
            levelDatFile(10, rootCompound(longTag("worldStartCount", GetParam().countAfterward))));
  EXPECT_EQ(entriesOf(world()), (std::vector<std::string>{"db", "level.dat"}));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StaleAheadTest,
    ::testing::Values(
        // Another run took the count meanwhile (it held the world while this one wrote ahead).
        StaleAheadCase{"CountTakenMeanwhile",
                       [](const std::filesystem::path& world, const std::filesystem::path& pic) {
                         ProcessResult added = runHost(world, {"add", pic.string()});
                         ASSERT_EQ(added.exitCode, 0) << added.err;
                         ASSERT_EQ(std::stoll(added.out), kSecondStartsFirst);
                       },
                       static_cast<std::int64_t>(0xFFFFFFFD00000001), 0xFFFFFFFC},
        // The count's first number is stored (an older level.dat put back): it is passed over.
        StaleAheadCase{"CountsFirstNumberStored",
                       [](const std::filesystem::path& world, const std::filesystem::path& pic) {
                         const std::string older = readFile(world / "level.dat");
                         ProcessResult added = runHost(world, {"add", pic.string()});
                         ASSERT_EQ(added.exitCode, 0) << added.err;
                         writeFile(world / "level.dat", older);
                       },
                       static_cast<std::int64_t>(0xFFFFFFFD00000001), 0xFFFFFFFC}),
    [](const auto& info) { return std::string(info.param.name); });

// One fault injected into a one-shot add by strace, at the calls that write level.dat or open the
// world.
struct AddFault {
  const char* inject;    // strace's inject= expression
  bool refusesTheWorld;  // the world does not open, so nothing of it may change
};

// Faults in a row on one world, each run followed by a clean add: no number is ever handed out
// twice, every number printed is stored, and a world refused at its opening keeps its level.dat
// and its folder as they were.
TEST_F(LevelDatTest, FaultsWhileLevelDatIsWrittenNeverHandOutANumberTwice) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers do not run under strace's fault injection";
#endif
  if (vellum::testing::runProcess({"/usr/bin/strace", "-V"}).exitCode != 0) {
    GTEST_SKIP() << "no strace";
  }
  const std::filesystem::path picture = folder_ / "pic.bin";
  writeFile(picture, vellum::testing::patternedPixelFile(6));
  ASSERT_EQ(firstNumberOfARun(), Level::kFirstUniqueId);
  const AddFault faults[] = {
      {"fsync:error=EIO:when=1", false},      // the file written ahead, then the one written whole
      {"rename:error=EIO:when=3", false},     // level.dat cannot be replaced (LOG, CURRENT first)
      {"linkat:error=EIO", false},            // the file written ahead cannot be named
      {"linkat:signal=KILL", false},          // killed as it would name it
      {"rename:error=EIO", true},             // LevelDB cannot put its CURRENT file in place
      {"fdatasync:error=EIO:when=1", true}};  // LevelDB cannot sync its new manifest
  std::vector<std::string> printed;
  for (const AddFault& fault : faults) {
    SCOPED_TRACE(fault.inject);
    const std::string before = readFile(levelDat());
    const std::string call =
        std::string(fault.inject).substr(0, std::string(fault.inject).find(':'));
    ProcessResult faulted = vellum::testing::runProcess(
        {"/usr/bin/strace", "-f", "-qq", "-o", (folder_ / "trace.txt").string(), "-e",
         "trace=" + call, "-e", std::string("inject=") + fault.inject, VELLUM_HOST, "--world",
         world().string(), "add", picture.string()});
    const std::string trace = readFile(folder_ / "trace.txt");
    EXPECT_TRUE(trace.find("INJECTED") != std::string::npos ||
                trace.find("killed by SIGKILL") != std::string::npos)
        << trace;
    std::istringstream lines(faulted.out);
    for (std::string line; std::getline(lines, line);) printed.push_back(line);
    if (fault.refusesTheWorld) {
      EXPECT_NE(faulted.exitCode, 0);
      EXPECT_EQ(faulted.out, "");
      EXPECT_EQ(readFile(levelDat()), before);
    }
    EXPECT_EQ(entriesOf(world()), (std::vector<std::string>{"db", "level.dat"}));
    ProcessResult clean = runHost(world(), {"add", picture.string()});
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    printed.push_back(clean.out.substr(0, clean.out.find('\n')));
  }
  std::set<std::string> distinct(printed.begin(), printed.end());
  EXPECT_EQ(distinct.size(), printed.size()) << "a number was handed out twice";
  ProcessResult listed = runHost(world(), {"list"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::istringstream lines(listed.out);
  std::set<std::string> stored;
  for (std::string line; std::getline(lines, line);) stored.insert(line);
  for (const std::string& number : printed) EXPECT_TRUE(stored.contains(number)) << number;
}

// A header that declares more than any level.dat holds is damage, found without reading it.
TEST_F(LevelDatTest, AHugeLevelDatIsRefusedFromItsHeader) {
  LevelStorage::open(world()).reset();  // a world: a level.dat alone that does not read is none
  constexpr std::uint64_t kFileBytes = std::uint64_t{1} << 30;
  writeFile(levelDat(), littleEndian(10, 4) + littleEndian(kFileBytes - 8, 4));
  std::filesystem::resize_file(levelDat(), kFileBytes);  // sparse: costs no disk
  Level level(LevelStorage::open(world()), clients_);
  try {
    level.getNewUniqueID();
    ADD_FAILURE() << "a number from a 1 GiB level.dat";
  } catch (const StorageError& error) {
    EXPECT_NE(std::string(error.what()).find("more than the 4 MiB a level.dat may hold"),
              std::string::npos)
        << error.what();
  }
}

// How level.dat comes to be behind the stored maps.
struct BehindCase {
  const char* name;
  bool firstOfTheStartDeleted;  // the first map of the start that level.dat names again is gone
};

// GoogleTest finds this by argument lookup and prints the case by its name. Without it the bytes
// of the struct would be dumped, among them a pointer.
void PrintTo(const BehindCase& behind, std::ostream* out) { *out << behind.name; }

class BehindTheMapsTest : public LevelDatTest, public ::testing::WithParamInterface<BehindCase> {};

// Each vellum-host run is one start. Picture 0 is stored under count 0xFFFFFFFF, and the backup
// then names 0xFFFFFFFE. The next run stores three maps under that count and a third run stores
// one under 0xFFFFFFFD. With the backup restored, the file offers 0xFFFFFFFE again, although maps
// with that count exist.
TEST_P(BehindTheMapsTest, ARestoredLevelDatNeverMakesANumberThatIsStored) {
  std::vector<std::filesystem::path> pictures;
  for (unsigned i = 0; i < 7; ++i) {
    pictures.push_back(folder_ / ("pic" + std::to_string(i) + ".bin"));
    // Every picture has its own pattern, so a map that was overwritten by a later one shows up
    // when it is rendered.
    writeFile(pictures.back(), vellum::testing::patternedPixelFile(40 + i));
  }
  auto add = [&](std::size_t first, std::size_t count) {
    std::vector<std::string> args{"add"};
    for (std::size_t i = first; i < first + count; ++i) args.push_back(pictures[i].string());
    vellum::testing::ProcessResult added = vellum::testing::runHost(world(), args);
    EXPECT_EQ(added.exitCode, 0) << added.err;
    std::vector<std::string> numbers;
    std::istringstream lines(added.out);
    for (std::string line; std::getline(lines, line);) numbers.push_back(line);
    return numbers;
  };
  std::map<std::string, std::size_t> stored;  // number, picture
  for (const std::string& number : add(0, 1)) stored[number] = 0;
  std::string backup = readFile(levelDat());
  std::vector<std::string> second = add(1, 3);
  for (std::size_t i = 0; i < second.size(); ++i) stored[second[i]] = 1 + i;
  for (const std::string& number : add(4, 1)) stored[number] = 4;
  // With the first map gone, 0xFFFFFFFE00000001 is free again, but the number after it is still
  // taken. A check of only the first number of a start would pass here and then overwrite the
  // second map, which is why two pictures are added after the restore.
  if (GetParam().firstOfTheStartDeleted) {
    ASSERT_EQ(vellum::testing::runHost(world(), {"del", second[0]}).out, "true\n");
    stored.erase(second[0]);
  }
  writeFile(levelDat(), backup);

  std::vector<std::string> afterRestore = add(5, 2);
  for (std::size_t i = 0; i < afterRestore.size(); ++i) {
    EXPECT_EQ(stored.count(afterRestore[i]), 0u) << afterRestore[i] << " is stored already";
    stored[afterRestore[i]] = 5 + i;
  }
  // There are 1 + 3 + 1 + 2 maps, less the deleted one. A number given out twice would have
  // replaced its entry and made the count smaller.
  ASSERT_EQ(stored.size(), GetParam().firstOfTheStartDeleted ? 6u : 7u);
  for (const auto& [number, picture] : stored) {
    std::filesystem::path out = folder_ / "out.bin";
    ASSERT_EQ(vellum::testing::runHost(world(), {"render", number, out.string()}).exitCode, 0);
    EXPECT_TRUE(readFile(out) == readFile(pictures[picture])) << number << " renders otherwise";
  }
  // The count caught up: the next run's numbers are new as well, without skipping.
  std::vector<std::string> next = add(0, 1);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(stored.count(next[0]), 0u);
}

INSTANTIATE_TEST_SUITE_P(Restores, BehindTheMapsTest,
                         ::testing::Values(BehindCase{"OlderCopy", false},
                                           BehindCase{"OlderCopyAndFirstMapDeleted", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelDatTest, GameFieldsAreKeptByteForByte) {
  // The fields around the count include a string and a nested compound with its own end tag, so
  // the count has to be found and replaced in the middle without disturbing either side. The
  // version 9 in the header must survive as well.
  std::string before = tag(8, "LevelName", littleEndian(5, 2) + "Hello") +
                       tag(10, "abilities", tag(1, "flying", "\x01") + '\0');
  std::string after = tag(3, "StorageVersion", littleEndian(10, 4));
  std::filesystem::create_directories(world());
  writeFile(levelDat(),
            levelDatFile(9, rootCompound(before + longTag("worldStartCount", 0xFFFFFFF0) + after)));

  // The literal is too large for a signed 64-bit type, so it is unsigned and the cast turns it
  // into the negative number with the same bits.
  EXPECT_EQ(firstNumberOfARun(), static_cast<std::int64_t>(0xFFFFFFF000000001));
  EXPECT_EQ(readFile(levelDat()),
            levelDatFile(9, rootCompound(before + longTag("worldStartCount", 0xFFFFFFEF) + after)));
}

// Map numbers of some starts, two of each, stored by as many runs of vellum-host; returns them.
std::vector<std::string> startsOfMaps(const std::filesystem::path& world,
                                      const std::filesystem::path& picture, int starts) {
  std::vector<std::string> numbers;
  for (int run = 0; run < starts; ++run) {
    // The same picture is passed twice on purpose: each argument gets a number of its own, even
    // when the content is equal.
    vellum::testing::ProcessResult added =
        vellum::testing::runHost(world, {"add", picture.string(), picture.string()});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    std::istringstream lines(added.out);
    for (std::string line; std::getline(lines, line);) numbers.push_back(line);
  }
  return numbers;
}

// A world whose count is missing: what is left of its level.dat, if anything.
struct MissingCountCase {
  const char* name;
  bool keepsAFile;          // level.dat stays, without worldStartCount
  std::string otherFields;  // its other fields (kept when the count is added)
};

class MissingCountTest : public LevelDatTest,
                         public ::testing::WithParamInterface<MissingCountCase> {};

// The three starts used counts 0xFFFFFFFF, 0xFFFFFFFE and 0xFFFFFFFD. With the count lost, the
// lowest stored number gives the last start, and the next one takes 0xFFFFFFFC and writes
// 0xFFFFFFFB for its successor. Starting over at the first count would hand out numbers that are
// already stored.
TEST_P(MissingCountTest, NextStartBeginsBelowEveryStoredNumber) {
  writeFile(folder_ / "pic.bin", vellum::testing::patternedPixelFile(2));
  std::vector<std::string> before = startsOfMaps(world(), folder_ / "pic.bin", 3);
  ASSERT_EQ(before.size(), 6u);
  std::filesystem::remove(levelDat());
  if (GetParam().keepsAFile) {
    writeFile(levelDat(), levelDatFile(10, rootCompound(GetParam().otherFields)));
  }

  vellum::testing::ProcessResult added =
      vellum::testing::runHost(world(), {"add", (folder_ / "pic.bin").string()});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  std::int64_t number = std::stoll(added.out);
  EXPECT_EQ(number, static_cast<std::int64_t>(0xFFFFFFFC00000001)) << "the fourth start's first";
  for (const std::string& earlier : before) EXPECT_LT(number, std::stoll(earlier));
  // A file that was kept gets the count behind its other fields; without a file, a new one is
  // written that holds the count alone.
  EXPECT_EQ(readFile(levelDat()),
            levelDatFile(
                10, rootCompound(GetParam().otherFields + longTag("worldStartCount", 0xFFFFFFFB))));
}

INSTANTIATE_TEST_SUITE_P(Worlds, MissingCountTest,
                         ::testing::Values(MissingCountCase{"NoLevelDat", false, ""},
                                           MissingCountCase{
                                               "LevelDatWithoutTheCount", true,
                                               tag(8, "LevelName", littleEndian(4, 2) + "Kept")}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lowest stored start's first number was deleted, a later one of it is still stored: that start
// is used, so the next begins below it.
TEST_F(LevelDatTest, MissingCountMovesBelowAStartWhoseFirstNumberIsGone) {
  const auto start = [](std::uint64_t count, std::uint32_t low) {
    return static_cast<std::int64_t>((count << 32) | low);
  };
  std::map<std::string, std::string> maps;
  for (std::int64_t mapId : {start(0xFFFFFFFF, 1), start(0xFFFFFFFD, 2)}) {
    maps["map_" + std::to_string(mapId)] = vellum::testing::mapRecord(mapId, 1);
  }
  vellum::testing::writeRawWorld(world(), maps);
  EXPECT_EQ(firstNumberOfARun(), start(0xFFFFFFFC, 1));
}

// None of these numbers lies below the 32-bit range, so none counts as coming from a start. This
// matters most for -5: its upper half is 0xFFFFFFFF, and reading that as a start count would
// needlessly skip the first start.
TEST_F(LevelDatTest, WorldWithOnlyEarlierNumbersBeginsWithTheFirstCount) {
  vellum::testing::writeRawWorld(world(), {{"map_4294967296", vellum::testing::mapRecord(1, 1)},
                                           {"map_-5", vellum::testing::mapRecord(-5, 2)},
                                           {"map_-2147483648", vellum::testing::mapRecord(0, 3)}});
  EXPECT_EQ(firstNumberOfARun(), Level::kFirstUniqueId);
}

// A damaged level.dat: what is written there, and what the error must name.
struct DamageCase {
  const char* name;
  // This is a plain function pointer, so the lambdas that are passed for it must not capture
  // anything.
  std::string (*content)();  // nothing: level.dat is a folder
  const char* errorPart;
};

class DamagedLevelDatTest : public LevelDatTest,
                            public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedLevelDatTest, NewNumbersAreRefusedSayingHowToRepairAndTheRestWorks) {
  std::filesystem::path picture = folder_ / "pic.bin";
  writeFile(picture, vellum::testing::patternedPixelFile(4));
  std::vector<std::string> before = startsOfMaps(world(), picture, 1);
  std::filesystem::remove(levelDat());
  if (GetParam().content != nullptr) {
    writeFile(levelDat(), GetParam().content());
  } else {
    std::filesystem::create_directory(levelDat());
  }
  auto host = [&](const std::vector<std::string>& args, const std::string& input = {}) {
    return vellum::testing::runHost(world(), args, input);
  };

  vellum::testing::ProcessResult refused = host({"add", picture.string()});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_EQ(refused.out, "");
  for (const char* part : {GetParam().errorPart, "level.dat is damaged", "to repair it", "mv "}) {
    EXPECT_NE(refused.err.find(part), std::string::npos) << part << " in: " << refused.err;
  }

  // Everything that needs no new number still works.
  writeFile(folder_ / "value", "v");
  vellum::testing::ProcessResult rest = host(
      {"console"}, "list\nrender " + before[0] + " " + (folder_ / "out.bin").string() + "\nset " +
                       picture.string() + " 7\ndb put note " + (folder_ / "value").string() +
                       "\ndb get note\ndb del note\ndb keys map_\n");
  EXPECT_EQ(rest.exitCode, 0) << rest.err;
  ASSERT_EQ(before, (std::vector<std::string>{"-4294967295", "-4294967294"}));
  EXPECT_EQ(rest.out,  // list oldest first, db keys in the keys' text order
            "-4294967295\n-4294967294\n7\nvtrue\nmap_-4294967294\nmap_-4294967295\nmap_7\n");

  // The repair the message names: the file moved aside, the next start begins below the maps.
  std::filesystem::rename(levelDat(), folder_ / "level.dat.damaged");
  vellum::testing::ProcessResult added = host({"add", picture.string()});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(std::stoll(added.out), static_cast<std::int64_t>(0xFFFFFFFE00000001));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedLevelDatTest,
    ::testing::Values(
        DamageCase{"Empty", [] { return std::string(); }, "shorter than its 8-byte header"},
        DamageCase{"CutShort",
                   [] {
                     // The compound is 30 bytes long: 3 for the root's type and empty name, 26 for
                     // the Long (1 + 2 + 15 + 8) and 1 for the end tag. Cutting 5 bytes leaves 25
                     // behind the header, which still declares 30.
                     std::string file =
                         levelDatFile(10, rootCompound(longTag("worldStartCount", 0xFFFFFFFC)));
                     return file.substr(0, file.size() - 5);
                   },
                   "its header gives 30 bytes of NBT, the file holds 25"},
        DamageCase{"NotNbt",
                   [] { return levelDatFile(10, std::string("\x0a\x00\x00\x63\x7f", 5)); },
                   "not an NBT compound"},
        DamageCase{"CountNotALong",
                   [] {
                     // The name is right but type 3 is an Int with a 4-byte payload, so reading
                     // eight bytes here would run past the value.
                     return levelDatFile(
                         10, rootCompound(tag(3, "worldStartCount", littleEndian(7, 4))));
                   },
                   "worldStartCount is not a Long"},
        DamageCase{"CountNegative",
                   [] { return levelDatFile(10, rootCompound(longTag("worldStartCount", -3))); },
                   "worldStartCount -3 is outside 0 to 4294967295"},
        DamageCase{
            "CountAbove32Bits",
            [] { return levelDatFile(10, rootCompound(longTag("worldStartCount", 0x100000000))); },
            "worldStartCount 4294967296 is outside"},
        DamageCase{"AFolder", nullptr, "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the count stands when a world nears its end, and how many numbers are still handed out.
struct EndCase {
  const char* name;
  std::int64_t storedCount;    // worldStartCount in level.dat
  std::uint32_t lowHalfLimit;  // numbers per start, plus one
  int numbersLeft;             // handed out before the error
};

class CounterEndTest : public LevelDatTest, public ::testing::WithParamInterface<EndCase> {};

// Counts go down to 0x80000000, the last one that keeps the number negative. A limit of 3 allows
// the lower halves 1 and 2, so that start gives two numbers. From 0x80000001 the level moves on to
// the last count by itself when the first is used up, which makes four. The counts 0x7FFFFFFF and
// 0 are within the field's range but give none.
TEST_P(CounterEndTest, ClearErrorBeforeANumberWouldWrap) {
  std::filesystem::create_directories(world());
  writeFile(levelDat(),
            levelDatFile(10, rootCompound(longTag("worldStartCount", GetParam().storedCount))));
  {
    // The small limit exhausts a start after a few calls. The enclosing block closes this level,
    // so that the world can be opened again below.
    Level level(LevelStorage::open(world()), clients_, GetParam().lowHalfLimit);
    std::set<std::int64_t> seen;
    for (int i = 0; i < GetParam().numbersLeft; ++i) {
      std::int64_t number = level.getNewUniqueID();
      EXPECT_LT(number, std::int64_t{INT32_MIN}) << "still negative, outside the 32-bit range";
      EXPECT_TRUE(seen.insert(number).second) << number;
    }
    // A second attempt shows that the error is lasting and that a failed call does not move the
    // counter on to a usable number.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        std::int64_t wrapped = level.getNewUniqueID();
        ADD_FAILURE() << "handed out " << wrapped;
      } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("every start count is used"), std::string::npos)
            << error.what();
      }
    }
  }
  std::string kept = readFile(levelDat());
  // This level has the default limit, so the refusal comes from the count in the file and not from
  // the short starts used above.
  Level reopened(LevelStorage::open(world()), clients_);
  EXPECT_THROW(reopened.getNewUniqueID(), StorageError);
  EXPECT_EQ(readFile(levelDat()), kept) << "a refused start writes nothing";
}

INSTANTIATE_TEST_SUITE_P(Counts, CounterEndTest,
                         ::testing::Values(EndCase{"LastStartRunsOut", 0x80000000, 3, 2},
                                           EndCase{"TwoStartsLeft", 0x80000001, 3, 4},
                                           EndCase{"AlreadyUsedUp", 0x7FFFFFFF,
                                                   Level::kLowHalfLimit, 0},
                                           EndCase{"Zero", 0, Level::kLowHalfLimit, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelDatTest, MissingCountBelowTheLastStoredStartIsAnErrorNotAWrap) {
  // This is the first number of the last possible start, count 0x80000000. The start below it
  // would have count 0x7FFFFFFF, whose numbers are positive.
  std::int64_t lastStart = static_cast<std::int64_t>(0x8000000000000001);
  vellum::testing::writeRawWorld(
      world(), {{"map_" + std::to_string(lastStart), vellum::testing::mapRecord(lastStart, 1)}});
  Level level(LevelStorage::open(world()), clients_);
  try {
    level.getNewUniqueID();
    ADD_FAILURE() << "a number below the last start";
  } catch (const StorageError& error) {
    std::string message = error.what();
    // With no count to blame, the message has to name the stored map that leaves no room for
    // another start.
    EXPECT_NE(message.find("map_" + std::to_string(lastStart)), std::string::npos) << message;
    EXPECT_NE(message.find("no count in"), std::string::npos) << message;
    EXPECT_EQ(message.find("worldStartCount"), std::string::npos) << "there is no level.dat";
  }
  // The refusal must not leave a new level.dat behind, since a later start would take its count
  // for a real one.
  EXPECT_FALSE(std::filesystem::exists(levelDat()));
}

}  // namespace
