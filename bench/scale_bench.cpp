// vellum-bench-scale: one world grown through vellum-host's console to each of a list of sizes,
// and at each size what a user of that world meets, each figure a whole vellum-host process:
//
//   add per map        a console burst of --burst adds, from its first answer to its last
//   × smallest world   that burst against the same burst on a copy of the world as it was at
//                      the first size, the two interleaved in the same rounds (same load)
//   longest wait       the longest an answer waited after the one before, in the bursts and
//                      deletes at this size
//   while growing      add per map over the last growth session before this size, the
//                      longest wait of all the sessions that grew the world to it, and how
//                      many of their answers waited more than 50 ms
//   settling           after growing, the world held open idle until LevelDB's compactions
//                      stopped, as a server left running does (each burst of the big world
//                      and of the reference meets a settled world)
//   list               `vellum-host list` of every map, to its end
//   delete per map     a console session deleting the burst's maps again
//   reopen after kill  `vellum-host db keys` on the world right after a burst was killed
//   console start-up   `vellum-host console` with nothing to read, to its end
//   disk               the world's files
//   own memory         the host's largest RssAnon in any session at this size
//
// Before that, growing in one run: a world grown from nothing in one console session to the
// largest size, --churn_per_mille of the commands a delete of an earlier map, fed as fast as it
// answers; at each size the mean time per add of the last 2,000 adds before it (the deletes among
// them included), the longest wait of an answer and the answers over 50 ms so far. Beside it
// vellum-bench-raw-growth, LevelDB alone with the world's options, makes the same writes (the same
// keys, values of the same size, the same deletes in the same places) on an empty database,
// timed the same way. --growing_rounds of each, alternating which goes first.
//
// The world grows in console sessions of --session adds, each a new start of the world (as a
// server's runs are); --churn_per_mille of the commands delete a map of an earlier session, so
// that new tables overlap older ones as in a world that is used, not only filled.
//
//   vellum-bench-scale [--sizes=1000,100000,300000] [--rounds=3] [--burst=2000]
//                      [--session=20000] [--churn_per_mille=10] [--keep_free_gib=20]
//                      [--growing_rounds=1]
//
// --rounds=0 leaves out everything but growing in one run; --growing_rounds=0 leaves that out.
//
// Prints a Markdown table with the load average beside each size. Refuses to grow a world that
// would leave less than --keep_free_gib free on the scratch disk. 300,000 maps take about 20 GB.
#include <signal.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_flags.h"
#include "mc/level.h"
#include "measured_process.h"
#include "peak_memory.h"
#include "scratch_folder.h"
#include "stored_worlds.h"
#include "vellum/map_key.h"

#ifndef VELLUM_HOST_PROGRAM
#error "VELLUM_HOST_PROGRAM must name the vellum-host executable"
#endif
#ifndef VELLUM_RAW_GROWTH_PROGRAM
#error "VELLUM_RAW_GROWTH_PROGRAM must name the vellum-bench-raw-growth executable"
#endif

namespace vellum::bench {
namespace {

using Clock = std::chrono::steady_clock;

// What one console session answered, and how long its answers took.
struct ConsoleAnswers {
  std::vector<std::string> lines;
  double spanSeconds = 0;  // from the first answer to the last
  double longestWaitMs = 0;
  std::size_t longestWaitAnswer = 0;  // the index of the answer that waited longest
  std::int64_t slowAnswers = 0;       // answers that waited more than kSlowAnswerMs
  long peakAnonKiB = 0;
};

// An answer later than this after the one before is a game tick missed.
constexpr double kSlowAnswerMs = 50;

enum class SessionEnd { kKilledAtLastAnswer, kEndOfInput };

// Runs one console on worldDir reading commandsFile (expected answers, one a command).
ConsoleAnswers runConsole(const std::filesystem::path& worldDir,
                          const std::filesystem::path& commandsFile, std::size_t expected,
                          SessionEnd end) {
  ConsoleAnswers answers;
  answers.lines.reserve(expected);
  ChildProcess host({VELLUM_HOST_PROGRAM, "--world", worldDir.string(), "console"},
                    {commandsFile, {}});
  PeakMemory memory(host.pid());
  Clock::time_point first;
  Clock::time_point last;
  while (answers.lines.size() < expected) {
    std::optional<std::string> line = host.readLine();
    if (!line) break;
    Clock::time_point now = Clock::now();
    if (answers.lines.empty()) {
      first = now;
    } else {
      const double waitMs = std::chrono::duration<double, std::milli>(now - last).count();
      answers.slowAnswers += waitMs > kSlowAnswerMs ? 1 : 0;
      if (waitMs > answers.longestWaitMs) {
        answers.longestWaitMs = waitMs;
        answers.longestWaitAnswer = answers.lines.size();
      }
    }
    last = now;
    answers.lines.push_back(std::move(*line));
  }
  if (end == SessionEnd::kKilledAtLastAnswer) ::kill(host.pid(), SIGKILL);
  ChildExit exit = host.wait();
  memory.stop();
  if (answers.lines.size() != expected || (end == SessionEnd::kEndOfInput && exit.status != 0)) {
    throw std::runtime_error("a console on " + worldDir.string() + " answered " +
                             std::to_string(answers.lines.size()) + " of " +
                             std::to_string(expected) + " commands (exit status " +
                             std::to_string(exit.status) + ")");
  }
  answers.spanSeconds = std::chrono::duration<double>(last - first).count();
  answers.peakAnonKiB = memory.anonKiB();
  return answers;
}

std::int64_t mapNumber(const std::string& answer) {
  std::size_t used = 0;
  std::int64_t number = std::stoll(answer, &used);
  if (used != answer.size() || number >= 0) {
    throw std::runtime_error("not a new map number: '" + answer + "'");
  }
  return number;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double loadAverage() {
  double oneMinute = 0;
  std::ifstream("/proc/loadavg") >> oneMinute;
  return oneMinute;
}

double wholeProcessSeconds(const std::vector<std::string>& argv) {
  ChildExit exit = runToEnd(argv);
  if (exit.status != 0) throw std::runtime_error(argv[0] + " " + argv[3] + " failed");
  return exit.seconds;
}

std::uintmax_t folderBytes(const std::filesystem::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

std::string withThousands(std::int64_t number) {
  std::string digits = std::to_string(number);
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

struct Settings {
  std::vector<std::int64_t> sizes;
  int rounds = 3;
  std::int64_t burst = 2000;
  std::int64_t session = 20000;
  std::int64_t churnPerMille = 10;
  std::uintmax_t keepFreeBytes = 0;
  int growingRounds = 1;
};

// The figures at one size.
struct Row {
  std::int64_t maps = 0;
  double load = 0;
  double addPerMap = 0;
  double referenceAddPerMap = 0;
  double longestWaitMs = 0;  // in the bursts and deletes at this size
  double growingLongestWaitMs = 0;
  std::int64_t growingSlowAnswers = 0;
  std::string growingLongestWaitWhere;
  std::int64_t growingAnswers = 0;
  double growingPerMap = 0;
  double settleSeconds = 0;
  double listSeconds = 0;
  double deletePerMap = 0;
  double reopenSeconds = 0;
  double startUpSeconds = 0;
  double diskBytes = 0;
  long ownMemoryKiB = 0;
};

// A world grown through the console, with the numbers of the maps it holds.
class GrowingWorld {
 public:
  GrowingWorld(const std::filesystem::path& folder, std::filesystem::path pixelFile,
               const Settings& settings)
      : folder_(folder),
        world_(folder / "world"),
        pixelFile_(std::move(pixelFile)),
        settings_(settings) {}

  [[nodiscard]] const std::filesystem::path& path() const { return world_; }
  [[nodiscard]] std::int64_t maps() const { return static_cast<std::int64_t>(stored_.size()); }

  // Grows the world to maps stored maps; records into row the longest wait of an answer, the
  // answers slower than kSlowAnswerMs, the add per map of the last session and the host's own
  // peak memory.
  void growTo(std::int64_t maps, Row& row) {
    while (this->maps() < maps) {
      std::int64_t growth = std::min(settings_.session, maps - this->maps());
      std::int64_t deletes =
          std::min<std::int64_t>(growth * settings_.churnPerMille / 1000, this->maps());
      std::int64_t adds = growth + deletes;
      std::vector<std::int64_t> deleted = pickEarlierMaps(deletes);
      const std::filesystem::path commands = folder_ / "grow.txt";
      std::vector<bool> isDelete;
      {
        std::ofstream out(commands);
        std::int64_t spacing = deletes > 0 ? (adds + deletes) / deletes : 0;
        std::size_t nextDelete = 0;
        for (std::int64_t line = 0, added = 0; added < adds || nextDelete < deleted.size();
             ++line) {
          bool deleteNow = nextDelete < deleted.size() &&
                           (added == adds || (spacing > 0 && line % spacing == spacing - 1));
          isDelete.push_back(deleteNow);
          if (deleteNow) {
            out << "del " << deleted[nextDelete++] << '\n';
          } else {
            out << "add " << pixelFile_.string() << '\n';
            ++added;
          }
        }
      }
      ConsoleAnswers answers = runConsole(
          world_, commands, static_cast<std::size_t>(adds + deletes), SessionEnd::kEndOfInput);
      for (const std::string& answer : answers.lines) {
        if (answer == "true") continue;
        if (answer == "false") throw std::runtime_error("a map deleted while growing was gone");
        stored_.push_back(mapNumber(answer));
      }
      if (answers.longestWaitMs > row.growingLongestWaitMs) {
        row.growingLongestWaitMs = answers.longestWaitMs;
        row.growingLongestWaitWhere =
            std::string(isDelete[answers.longestWaitAnswer] ? "a del" : "an add") + ", answer " +
            withThousands(static_cast<std::int64_t>(answers.longestWaitAnswer) + 1) +
            " of a session";
      }
      row.growingSlowAnswers += answers.slowAnswers;
      row.growingAnswers += static_cast<std::int64_t>(answers.lines.size());
      row.growingPerMap = answers.spanSeconds / static_cast<double>(adds + deletes - 1);
      row.ownMemoryKiB = std::max(row.ownMemoryKiB, answers.peakAnonKiB);
    }
  }

  // Lets the world settle, adds settings.burst maps in one console killed at its last answer,
  // then deletes them in another; records both into the round's lists. Settling first makes
  // each burst meet the world at rest, as the reference's bursts meet their fresh copy of a
  // settled world: what the world owes from growing and from the round before is shown by the
  // growth and settling figures, not charged to the burst.
  void burstAndDelete(std::vector<double>& addPerMap, std::vector<double>& deletePerMap,
                      std::vector<double>& reopen, Row& row) {
    settleWorld(world_, std::chrono::minutes(10));
    ConsoleAnswers added = burst(world_, folder_, pixelFile_, settings_.burst);
    row.longestWaitMs = std::max(row.longestWaitMs, added.longestWaitMs);
    row.ownMemoryKiB = std::max(row.ownMemoryKiB, added.peakAnonKiB);
    addPerMap.push_back(added.spanSeconds / static_cast<double>(settings_.burst - 1));
    reopen.push_back(wholeProcessSeconds(
        {VELLUM_HOST_PROGRAM, "--world", world_.string(), "db", "keys", "no-such-prefix"}));
    const std::filesystem::path commands = folder_ / "delete.txt";
    {
      std::ofstream out(commands);
      for (const std::string& answer : added.lines) out << "del " << mapNumber(answer) << '\n';
    }
    ConsoleAnswers deleted =
        runConsole(world_, commands, added.lines.size(), SessionEnd::kEndOfInput);
    if (std::count(deleted.lines.begin(), deleted.lines.end(), "true") !=
        static_cast<std::ptrdiff_t>(added.lines.size())) {
      throw std::runtime_error("a map of the burst was not there to delete");
    }
    row.longestWaitMs = std::max(row.longestWaitMs, deleted.longestWaitMs);
    row.ownMemoryKiB = std::max(row.ownMemoryKiB, deleted.peakAnonKiB);
    deletePerMap.push_back(deleted.spanSeconds / static_cast<double>(added.lines.size() - 1));
  }

  // A console burst of count adds on worldDir, killed at its last answer.
  static ConsoleAnswers burst(const std::filesystem::path& worldDir,
                              const std::filesystem::path& folder,
                              const std::filesystem::path& pixelFile, std::int64_t count) {
    const std::filesystem::path commands = folder / "burst.txt";
    {
      std::ofstream out(commands);
      for (std::int64_t i = 0; i < count; ++i) out << "add " << pixelFile.string() << '\n';
    }
    return runConsole(worldDir, commands, static_cast<std::size_t>(count),
                      SessionEnd::kKilledAtLastAnswer);
  }

 private:
  // count numbers of stored maps, taken out of the stored list, in no particular order.
  std::vector<std::int64_t> pickEarlierMaps(std::int64_t count) {
    std::vector<std::int64_t> picked;
    for (std::int64_t i = 0; i < count; ++i) {
      std::uniform_int_distribution<std::size_t> position(0, stored_.size() - 1);
      std::size_t at = position(random_);
      picked.push_back(stored_[at]);
      stored_[at] = stored_.back();
      stored_.pop_back();
    }
    return picked;
  }

  std::filesystem::path folder_;
  std::filesystem::path world_;
  std::filesystem::path pixelFile_;
  const Settings& settings_;
  std::vector<std::int64_t> stored_;
  std::mt19937_64 random_{19};  // fixed, so that every run deletes the same maps
};

void checkFreeSpace(const std::filesystem::path& folder, std::int64_t newMaps,
                    const Settings& settings) {
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return;
  // A stored map takes 66 kB; compactions need room for their output beside their input.
  const auto needed = static_cast<std::uintmax_t>(newMaps) * 72'000 + (std::uintmax_t{2} << 30);
  const std::uintmax_t free = std::uintmax_t{disk.f_bavail} * disk.f_frsize;
  if (free < needed + settings.keepFreeBytes) {
    throw std::runtime_error("growing the world by " + std::to_string(newMaps) +
                             " maps needs about " + std::to_string(needed >> 30) +
                             " GiB and would leave less than --keep_free_gib free on " +
                             folder.string());
  }
}

std::string formatted(const char* format, double value);
std::string duration(double seconds);

// Growing in one run, at one size: the mean time per add of the last adds before it, the
// longest wait of an answer and the answers slower than kSlowAnswerMs up to it.
struct GrowingFigures {
  double perAddSeconds = 0;
  // Per add from the first add's answer to this size: the pace of the whole run so far, stops
  // and pauses included.
  double perAddSinceStartSeconds = 0;
  double longestWaitMs = 0;
  std::int64_t slowAnswers = 0;
};

constexpr std::int64_t kGrowingMeanOver = 2000;

// Grows a new world at worldDir to the largest of settings.sizes in one console session, fed as
// fast as it answers, one command in 1000 / churnPerMille a delete of a map answered earlier.
// Returns the figures at each size and writes the writes it made, in order, to operationsFile
// ("put KEY" or "del KEY", as vellum-bench-raw-growth reads them).
std::vector<GrowingFigures> growInOneSession(const std::filesystem::path& worldDir,
                                             const std::filesystem::path& pixelFile,
                                             const std::filesystem::path& operationsFile,
                                             const Settings& settings) {
  ChildProcess host({VELLUM_HOST_PROGRAM, "--world", worldDir.string(), "console"}, {});
  const std::string addLine = "add " + pixelFile.string() + "\n";
  // Lines in flight, well under what the pipes hold, so that the console never waits for input.
  constexpr std::size_t kInFlight = 200;
  const std::int64_t deleteEvery =
      settings.churnPerMille > 0 ? std::max<std::int64_t>(2, 1000 / settings.churnPerMille) : 0;
  std::vector<std::int64_t> issuedDeletes;  // the map each delete in flight names, 0 for an add
  std::size_t firstInFlight = 0;
  std::vector<std::int64_t> answered;  // maps answered and not yet picked for deleting
  std::mt19937_64 random(23);
  std::ofstream operations(operationsFile);
  std::vector<Clock::time_point> addAnswers;
  std::vector<GrowingFigures> figures;
  std::size_t nextSize = 0;
  std::int64_t stored = 0;
  std::int64_t commands = 0;
  GrowingFigures sofar;
  Clock::time_point last;
  bool anyAnswer = false;
  const std::int64_t largest = settings.sizes.back();
  while (nextSize < settings.sizes.size()) {
    std::string lines;
    while (issuedDeletes.size() - firstInFlight < kInFlight &&
           stored + static_cast<std::int64_t>(issuedDeletes.size() - firstInFlight) < largest) {
      ++commands;
      if (deleteEvery > 0 && commands % deleteEvery == 0 && !answered.empty()) {
        std::uniform_int_distribution<std::size_t> position(0, answered.size() - 1);
        const std::size_t at = position(random);
        issuedDeletes.push_back(answered[at]);
        lines += "del " + std::to_string(answered[at]) + "\n";
        answered[at] = answered.back();
        answered.pop_back();
      } else {
        issuedDeletes.push_back(0);
        lines += addLine;
      }
    }
    if (!lines.empty()) host.write(lines);
    std::optional<std::string> line = host.readLine();
    if (!line) throw std::runtime_error("the growing console ended early");
    const Clock::time_point now = Clock::now();
    if (anyAnswer) {
      const double waitMs = std::chrono::duration<double, std::milli>(now - last).count();
      sofar.longestWaitMs = std::max(sofar.longestWaitMs, waitMs);
      sofar.slowAnswers += waitMs > kSlowAnswerMs ? 1 : 0;
    }
    anyAnswer = true;
    last = now;
    const std::int64_t deleted = issuedDeletes[firstInFlight++];
    if (deleted != 0) {
      if (*line != "true") throw std::runtime_error("a map deleted while growing was gone");
      operations << "del " << storedMapKey(deleted) << '\n';
      --stored;
      continue;
    }
    const std::int64_t number = mapNumber(*line);
    operations << "put " << storedMapKey(number) << '\n';
    answered.push_back(number);
    addAnswers.push_back(now);
    ++stored;
    while (nextSize < settings.sizes.size() && settings.sizes[nextSize] <= stored) {
      const auto over = std::min<std::int64_t>(kGrowingMeanOver,
                                               static_cast<std::int64_t>(addAnswers.size()) - 1);
      GrowingFigures at = sofar;
      at.perAddSeconds =
          over <= 0 ? 0
                    : std::chrono::duration<double>(
                          addAnswers.back() -
                          addAnswers[addAnswers.size() - 1 - static_cast<std::size_t>(over)])
                              .count() /
                          static_cast<double>(over);
      at.perAddSinceStartSeconds =
          addAnswers.size() < 2
              ? 0
              : std::chrono::duration<double>(addAnswers.back() - addAnswers.front()).count() /
                    static_cast<double>(addAnswers.size() - 1);
      figures.push_back(at);
      ++nextSize;
    }
  }
  ChildExit exit = host.wait();
  if (exit.status != 0) throw std::runtime_error("the growing console failed");
  return figures;
}

// vellum-bench-raw-growth's figures for the writes in operationsFile on a new database at
// worldDir.
std::vector<GrowingFigures> rawGrowth(const std::filesystem::path& worldDir,
                                      const std::filesystem::path& valueFile,
                                      const std::filesystem::path& operationsFile,
                                      const Settings& settings) {
  std::filesystem::create_directories(worldDir);
  std::vector<std::string> argv = {VELLUM_RAW_GROWTH_PROGRAM, worldDir.string(), valueFile.string(),
                                   operationsFile.string()};
  for (std::int64_t size : settings.sizes) argv.push_back(std::to_string(size));
  const std::filesystem::path output = worldDir.parent_path() / "raw-growth.txt";
  ChildExit exit = runToEnd(argv, std::nullopt, output);
  std::ifstream in(output);
  std::vector<GrowingFigures> figures;
  std::int64_t size = 0;
  GrowingFigures at;
  double perAddUs = 0;
  double sinceStartUs = 0;
  while (in >> size >> perAddUs >> at.longestWaitMs >> at.slowAnswers >> sinceStartUs) {
    at.perAddSeconds = perAddUs / 1e6;
    at.perAddSinceStartSeconds = sinceStartUs / 1e6;
    figures.push_back(at);
  }
  if (exit.status != 0 || figures.size() != settings.sizes.size()) {
    throw std::runtime_error("vellum-bench-raw-growth failed");
  }
  return figures;
}

struct GrowingRow {
  std::int64_t maps = 0;
  std::vector<GrowingFigures> ours;
  std::vector<GrowingFigures> raw;
};

// Grows a world in one run and LevelDB alone the same way, settings.growingRounds of each; one
// row a size.
std::vector<GrowingRow> measureGrowing(const std::filesystem::path& folder,
                                       const std::filesystem::path& pixelFile,
                                       const Settings& settings, std::vector<double>& loads) {
  const std::filesystem::path operations = folder / "growing-writes.txt";
  const std::filesystem::path valueFile = folder / "record.bin";
  std::string pixels;
  {
    std::ifstream in(pixelFile, std::ios::binary);
    pixels.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The record the console stores for this picture (its map number changes no size).
  writeFile(valueFile, storedRecordOf(pixels, Level::kFirstUniqueId));
  std::vector<GrowingRow> rows(settings.sizes.size());
  for (std::size_t at = 0; at < rows.size(); ++at) rows[at].maps = settings.sizes[at];
  auto add = [&](const std::vector<GrowingFigures>& figures, bool ours) {
    for (std::size_t at = 0; at < rows.size(); ++at) {
      (ours ? rows[at].ours : rows[at].raw).push_back(figures[at]);
    }
  };
  for (int round = 0; round < settings.growingRounds; ++round) {
    // The first round's session names the keys the raw program writes, so it goes first.
    for (int turn = 0; turn < 2; ++turn) {
      const bool ours = (turn == 0) == (round % 2 == 0);
      checkFreeSpace(folder, settings.sizes.back(), settings);
      loads.push_back(loadAverage());
      TemporaryFolder scratch(folder, "growing");
      std::cerr << "vellum-bench-scale: growing " << (ours ? "the world" : "LevelDB alone")
                << " in one run\n";
      add(ours ? growInOneSession(scratch / "world", pixelFile, operations, settings)
               : rawGrowth(scratch / "world", valueFile, operations, settings),
          ours);
    }
  }
  return rows;
}

void printGrowingTable(const std::vector<GrowingRow>& rows, const std::vector<double>& loads,
                       std::ostream& out) {
  auto medianOf = [](const std::vector<GrowingFigures>& figures, auto field) {
    std::vector<double> values;
    values.reserve(figures.size());
    for (const GrowingFigures& figure : figures) {
      values.push_back(static_cast<double>(figure.*field));
    }
    return median(values);
  };
  auto worstOf = [](const std::vector<GrowingFigures>& figures, auto field) {
    double worst = 0;
    for (const GrowingFigures& figure : figures) {
      worst = std::max(worst, static_cast<double>(figure.*field));
    }
    return worst;
  };
  out << "Growing in one run (load "
      << formatted("%.1f", *std::min_element(loads.begin(), loads.end())) << " to "
      << formatted("%.1f", *std::max_element(loads.begin(), loads.end())) << " at the starts):\n\n"
      << "| Maps | Per add, last 2,000 | LevelDB alone, same writes | Ratio | Per add, whole run "
         "so far | LevelDB alone | Ratio | Longest wait | LevelDB alone | Answers over 50 ms | "
         "LevelDB alone |\n"
      << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const GrowingRow& row : rows) {
    const double ours = medianOf(row.ours, &GrowingFigures::perAddSeconds);
    const double raw = medianOf(row.raw, &GrowingFigures::perAddSeconds);
    const double oursWhole = medianOf(row.ours, &GrowingFigures::perAddSinceStartSeconds);
    const double rawWhole = medianOf(row.raw, &GrowingFigures::perAddSinceStartSeconds);
    out << "| " << withThousands(row.maps) << " | " << duration(ours) << " | " << duration(raw)
        << " | " << formatted("%.2f ×", ours / raw) << " | " << duration(oursWhole) << " | "
        << duration(rawWhole) << " | " << formatted("%.2f ×", oursWhole / rawWhole) << " | "
        << duration(worstOf(row.ours, &GrowingFigures::longestWaitMs) / 1e3) << " | "
        << duration(worstOf(row.raw, &GrowingFigures::longestWaitMs) / 1e3) << " | "
        << formatted("%.0f", worstOf(row.ours, &GrowingFigures::slowAnswers)) << " | "
        << formatted("%.0f", worstOf(row.raw, &GrowingFigures::slowAnswers)) << " |\n";
  }
  out << '\n';
}

Row measureAt(GrowingWorld& world, const std::filesystem::path& reference,
              const std::filesystem::path& folder, const std::filesystem::path& pixelFile,
              const Settings& settings) {
  Row row;
  row.maps = world.maps();
  row.load = loadAverage();
  std::vector<double> addPerMap;
  std::vector<double> referencePerMap;
  std::vector<double> deletePerMap;
  std::vector<double> reopen;
  std::vector<double> startUp;
  const std::vector<std::string> emptyConsole = {VELLUM_HOST_PROGRAM, "--world",
                                                 world.path().string(), "console"};
  for (int round = 0; round < settings.rounds; ++round) {
    // The reference first in every other round, so that neither always meets the other's
    // leftover writes.
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (round % 2 == 0)) {
        TemporaryFolder copy(folder, "reference");
        cloneWorld(reference, copy / "world");
        referencePerMap.push_back(
            GrowingWorld::burst(copy / "world", copy.path(), pixelFile, settings.burst)
                .spanSeconds /
            static_cast<double>(settings.burst - 1));
      } else {
        startUp.push_back(wholeProcessSeconds(emptyConsole));
        world.burstAndDelete(addPerMap, deletePerMap, reopen, row);
      }
    }
  }
  row.listSeconds =
      wholeProcessSeconds({VELLUM_HOST_PROGRAM, "--world", world.path().string(), "list"});
  row.addPerMap = median(addPerMap);
  row.referenceAddPerMap = median(referencePerMap);
  row.deletePerMap = median(deletePerMap);
  row.reopenSeconds = *std::max_element(reopen.begin(), reopen.end());
  row.startUpSeconds = median(startUp);
  row.diskBytes = static_cast<double>(folderBytes(world.path()));
  return row;
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string duration(double seconds) {
  if (seconds >= 1) return formatted("%.2f s", seconds);
  if (seconds >= 1e-3) return formatted("%.1f ms", seconds * 1e3);
  return formatted("%.0f µs", seconds * 1e6);
}

void printTable(const std::vector<Row>& rows, const Settings& settings, std::ostream& out) {
  out << "| Maps | Load | Add per map | × smallest world, same rounds | Longest wait | "
         "While growing: per map, longest wait, answers over 50 ms | Settling | List | Delete per "
         "map | Reopen after "
         "kill | "
         "Console start-up | Disk | Own memory "
         "|\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const Row& row : rows) {
    out << "| " << withThousands(row.maps) << " | " << formatted("%.1f", row.load) << " | "
        << duration(row.addPerMap) << " | "
        << formatted("%.2f ×", row.addPerMap / row.referenceAddPerMap) << " ("
        << duration(row.referenceAddPerMap) << ") | " << duration(row.longestWaitMs / 1e3) << " | "
        << duration(row.growingPerMap) << ", " << duration(row.growingLongestWaitMs / 1e3) << ", "
        << withThousands(row.growingSlowAnswers) << " of " << withThousands(row.growingAnswers)
        << " | " << duration(row.settleSeconds) << " | " << duration(row.listSeconds) << " | "
        << duration(row.deletePerMap) << " | " << duration(row.reopenSeconds) << " | "
        << duration(row.startUpSeconds) << " | " << formatted("%.2f GB", row.diskBytes / 1e9)
        << " | " << formatted("%.0f MiB", static_cast<double>(row.ownMemoryKiB) / 1024) << " |\n";
  }
  const Row& largest = rows.back();
  double ratio = largest.addPerMap / largest.referenceAddPerMap;
  double longestMs = 0;
  double slowestStartUp = 0;
  for (const Row& row : rows) {
    longestMs = std::max({longestMs, row.longestWaitMs, row.growingLongestWaitMs});
    slowestStartUp = std::max(slowestStartUp, row.startUpSeconds);
  }
  auto met = [](bool yes) { return yes ? "yes" : "**no**"; };
  out << "\nBursts of " << withThousands(settings.burst) << " adds, " << settings.rounds
      << " rounds (medians; longest wait and reopen: the worst); the world grown in sessions "
         "of "
      << withThousands(settings.session) << " adds, " << settings.churnPerMille
      << " in 1,000 commands a delete of an earlier map.\n\n"
      << "- add at " << withThousands(largest.maps) << " maps against "
      << withThousands(rows.front().maps) << ", same rounds: " << formatted("%.2f ×", ratio)
      << " (target ≤ 1.25 ×): " << met(ratio <= 1.25) << '\n'
      << "- longest wait for an answer: " << duration(longestMs / 1e3)
      << " (target ≤ 50 ms): " << met(longestMs <= 50) << '\n'
      << "- slowest console start-up: " << duration(slowestStartUp)
      << " (target < 100 ms): " << met(slowestStartUp < 0.1) << '\n';
  for (const Row& row : rows) {
    if (row.growingLongestWaitWhere.empty()) continue;
    out << "- longest wait growing to " << withThousands(row.maps)
        << " maps: " << duration(row.growingLongestWaitMs / 1e3) << " ("
        << row.growingLongestWaitWhere << ")\n";
  }
}

std::vector<std::int64_t> numberList(const std::string& list) {
  std::vector<std::int64_t> numbers;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = std::min(list.find(',', start), list.size());
    numbers.push_back(std::stoll(list.substr(start, end - start)));
    start = end + 1;
  }
  return numbers;
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  try {
    BenchFlags flags(&argc, argv,
                     {{"sizes", "1000,100000,300000"},
                      {"rounds", "3"},
                      {"burst", "2000"},
                      {"session", "20000"},
                      {"churn_per_mille", "10"},
                      {"keep_free_gib", "20"},
                      {"growing_rounds", "1"}});
    if (argc > 1) {
      std::cerr << "vellum-bench-scale: unknown argument " << argv[1] << '\n';
      return 2;
    }
    Settings settings;
    settings.sizes = numberList(flags.text("sizes"));
    settings.rounds = static_cast<int>(flags.number("rounds"));
    settings.burst = flags.number("burst");
    settings.session = flags.number("session");
    settings.churnPerMille = flags.number("churn_per_mille");
    settings.keepFreeBytes = static_cast<std::uintmax_t>(flags.number("keep_free_gib")) << 30;
    settings.growingRounds = static_cast<int>(flags.number("growing_rounds"));
    if (settings.sizes.empty() || !std::is_sorted(settings.sizes.begin(), settings.sizes.end()) ||
        settings.rounds < 0 || settings.growingRounds < 0 || settings.burst < 2 ||
        settings.session < 1) {
      std::cerr << "vellum-bench-scale: --sizes must rise, the rounds not be negative, --burst at "
                   "least 2\n";
      return 2;
    }

    TemporaryFolder folder(scratchRoot(), "vellum-scale");
    const std::filesystem::path pixelFile = folder / "picture.bin";
    writeFile(pixelFile, patternedPixelFile(3));
    std::vector<double> growingLoads;
    const std::vector<GrowingRow> growing =
        settings.growingRounds > 0
            ? measureGrowing(folder.path(), pixelFile, settings, growingLoads)
            : std::vector<GrowingRow>{};
    if (!growing.empty()) printGrowingTable(growing, growingLoads, std::cerr);
    GrowingWorld world(folder.path(), pixelFile, settings);
    const std::filesystem::path reference = folder / "reference-master";
    std::vector<Row> rows;
    for (std::int64_t size : settings.sizes) {
      if (settings.rounds == 0) break;
      checkFreeSpace(folder.path(), size - world.maps(), settings);
      Row growth;
      world.growTo(size, growth);
      const double settleSeconds = settleWorld(world.path(), std::chrono::minutes(10));
      if (rows.empty()) cloneWorld(world.path(), reference);
      std::cerr << "vellum-bench-scale: " << size << " maps, measuring\n";
      Row row = measureAt(world, reference, folder.path(), pixelFile, settings);
      row.growingLongestWaitMs = growth.growingLongestWaitMs;
      row.growingSlowAnswers = growth.growingSlowAnswers;
      row.growingLongestWaitWhere = growth.growingLongestWaitWhere;
      row.growingAnswers = growth.growingAnswers;
      row.growingPerMap = growth.growingPerMap;
      row.settleSeconds = settleSeconds;
      row.ownMemoryKiB = std::max(row.ownMemoryKiB, growth.ownMemoryKiB);
      rows.push_back(row);
      printTable(rows, settings, std::cerr);
    }
    if (!growing.empty()) printGrowingTable(growing, growingLoads, std::cout);
    if (!rows.empty()) {
      std::cout << "Settled:\n\n";
      printTable(rows, settings, std::cout);
    }
  } catch (const std::exception& error) {
    std::cerr << "vellum-bench-scale: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
