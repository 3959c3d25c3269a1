// vellum-bench-report: reads the JSON that the benchmark programs wrote and prints one table,
// each path against its floor or peer from the same run, with the ratio and the target.
//
//   vellum-bench-report --maps N --large-maps N --session-maps N --baseline-maps N
//                       --small-burst N --large-burst N RESULT.json...
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "report_table.h"

namespace vellum::bench {
namespace {

using nlohmann::json;

// Every benchmark entry of the given files, by run name with the aggregate after a colon
// ("addMap/maps:10000:median"), or plain for the runs of a benchmark registered without
// repetitions (possibly several times over).
class Results {
 public:
  // Adds to what earlier calls loaded, so one table can draw on several files. An unopened or
  // malformed file makes json::parse throw, and a document without "benchmarks" makes at() throw;
  // main catches both and gives up.
  void load(const std::string& path) {
    std::ifstream in(path);
    json document = json::parse(in);
    for (const json& entry : document.at("benchmarks")) {
      std::string name = entry.at("run_name").get<std::string>();
      // Google Benchmark appends its settings to the run name, and the lookups below don't know
      // them. "addMap/maps:10000/iterations:10000/repeats:3" becomes "addMap/maps:10000". When the
      // marker is absent, find gives npos and substr keeps the whole name.
      name = name.substr(0, name.find("/iterations:"));
      name = name.substr(0, name.find("/repeats:"));
      if (entry.value("run_type", "") == "aggregate") {
        // The aggregate joins the key only after the settings are cut off; added earlier, it would
        // be cut away with them. statistic() rebuilds the same "name:aggregate" form, so the two
        // must change together.
        name += ":" + entry.at("aggregate_name").get<std::string>();
      } else if (entry.value("repetitions", 1) > 1) {
        continue;  // its aggregates stand for it
      }
      // A failed entry is noted here and still stored below. The note alone is enough to make main
      // return 1, whatever the table shows.
      if (entry.contains("error_occurred") && entry.at("error_occurred").get<bool>()) {
        failures_.push_back(name + ": " + entry.value("error_message", ""));
      }
      // Appends rather than replaces: a benchmark run several times without repetitions gathers
      // its runs under one name, and statistic() works over them.
      entries_[name].push_back(entry);
    }
  }

  // The wall time of one iteration of name in seconds: its median (or the aggregate asked
  // for) over the runs; nothing when it did not run.
  [[nodiscard]] std::optional<double> seconds(const std::string& name,
                                              const std::string& aggregate = "median") const {
    // The lambda picks the field out of one entry, while statistic() decides which entries count.
    // With real_time 250 and time_unit "us" it gives 250 * 1e-6 = 0.00025 s.
    return statistic(name, aggregate, [](const json& entry) -> std::optional<double> {
      if (!entry.contains("real_time")) return std::nullopt;
      // A missing time_unit is read as nanoseconds, the library's default, but a unit outside this
      // table makes at() throw rather than be scaled wrongly.
      static const std::map<std::string, double> kUnits = {
          {"ns", 1e-9}, {"us", 1e-6}, {"ms", 1e-3}, {"s", 1.0}};
      return entry.at("real_time").get<double>() * kUnits.at(entry.value("time_unit", "ns"));
    });
  }

  // A user counter of name, taken as seconds() takes the time; nothing when it is missing.
  [[nodiscard]] std::optional<double> counter(const std::string& name, const std::string& key,
                                              const std::string& aggregate = "median") const {
    // User counters sit in the entry beside real_time, under their own names. The number is
    // returned unscaled, so callers convert it: a "_ms" counter goes through times(..., 1e-3)
    // before it enters a time row.
    return statistic(name, aggregate, [&key](const json& entry) -> std::optional<double> {
      if (!entry.contains(key)) return std::nullopt;
      return entry.at(key).get<double>();
    });
  }

  [[nodiscard]] const std::vector<std::string>& failures() const { return failures_; }

 private:
  // aggregate ("median" or "max") of field over the runs of name: the benchmark's own
  // aggregate when it has one, otherwise computed over its runs.
  template <class Field>
  std::optional<double> statistic(const std::string& name, const std::string& aggregate,
                                  Field field) const {
    // Only the first entry under an aggregate's name is read, so when two loaded files both carry
    // it, the one named earlier on the command line wins.
    if (auto found = entries_.find(name + ":" + aggregate); found != entries_.end()) {
      return field(found->second.front());
    }
    auto found = entries_.find(name);
    if (found == entries_.end()) return std::nullopt;
    // Reached when only plain runs are stored. The list can't end up empty, because load() creates
    // a key only while pushing an entry under it; values.back() and the middle index below rely on
    // that.
    std::vector<double> values;
    for (const json& entry : found->second) {
      std::optional<double> value = field(entry);
      // One run without the field voids the whole figure; a median or maximum over the remaining
      // runs would look complete while leaving one out.
      if (!value) return std::nullopt;
      values.push_back(*value);
    }
    std::sort(values.begin(), values.end());
    // "max" is the only aggregate told apart here; any other name falls through to the median.
    if (aggregate == "max") return values.back();
    // With 3 sorted values the middle index is 1 and that value is the median. With 4 it is 2, and
    // the values at 1 and 2 are averaged.
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

  std::map<std::string, std::vector<json>> entries_;
  std::vector<std::string> failures_;
};

// Lets a missing figure pass through as missing, so rows can convert units or multiply by a count
// without checking first.
std::optional<double> times(std::optional<double> value, double factor) {
  if (!value) return std::nullopt;
  return *value * factor;
}

// One missing part makes the total missing, since a sum of the remaining parts would pass for a
// smaller but real figure. An empty list gives 0.
std::optional<double> sum(std::initializer_list<std::optional<double>> values) {
  double total = 0;
  for (const auto& value : values) {
    if (!value) return std::nullopt;
    total += *value;
  }
  return total;
}

// n with a comma between each group of three digits.
std::string count(long long n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for 100000 that is
    // at i = 3, giving "100,000". The check for '-' stops a negative number from starting "-,":
    // -100000 becomes "-100,000".
    if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// One row of the report: a path's figure against its floor's or peer's, and the target.
struct Row {
  // Says in what unit both figures of the row are, and through add() which ReportTable method
  // receives them. The figures themselves carry no unit, so a row must be built with the helper
  // that matches its numbers.
  enum class Unit { kSeconds, kKiB, kDecibels };
  Unit unit;
  std::string path;
  // Empty when the benchmark or counter was not in the loaded results. The row is kept and handed
  // to the table all the same, so a gap is not dropped silently here.
  std::optional<double> figure;
  std::string floor;
  std::optional<double> floorFigure;
  Target target;
};

// Both figures must already be in seconds. A plain constant such as kTickSeconds may stand as the
// floor, for limits that no benchmark measures.
Row timeRow(std::string path, std::optional<double> seconds, std::string floor,
            std::optional<double> floorSeconds, Target target) {
  return {Row::Unit::kSeconds, std::move(path), seconds,
          std::move(floor),    floorSeconds,    std::move(target)};
}

// Both figures are in KiB, so a limit in MiB has to be multiplied by 1024 first.
Row memoryRow(std::string path, std::optional<double> kib, std::string floor,
              std::optional<double> floorKib, Target target) {
  return {Row::Unit::kKiB, std::move(path), kib, std::move(floor), floorKib, std::move(target)};
}

// Here more is better, unlike time and memory, so its target is built with atLeast instead of
// atMost.
Row qualityRow(std::string path, std::optional<double> decibels, std::string peer,
               std::optional<double> peerDecibels, Target target) {
  return {Row::Unit::kDecibels, std::move(path), decibels,
          std::move(peer),      peerDecibels,    std::move(target)};
}

// The switch has no default, so that a compiler can warn when a new Unit is not handled; without a
// case of its own, such a row would be left out of the table.
void add(ReportTable& table, const Row& row) {
  switch (row.unit) {
    case Row::Unit::kSeconds:
      table.addTime(row.path, row.figure, row.floor, row.floorFigure, row.target);
      break;
    case Row::Unit::kKiB:
      table.addMemory(row.path, row.figure, row.floor, row.floorFigure, row.target);
      break;
    case Row::Unit::kDecibels:
      table.addQuality(row.path, row.figure, row.floor, row.floorFigure, row.target);
      break;
  }
}

// The counts bench/run ran the benchmarks with, as their names and the rows' labels carry them.
struct Counts {
  // These must equal the counts the benchmarks ran with, because most of them become part of a
  // looked-up name. With maps = 5000 the report asks for "addMap/maps:5000"; if only
  // "addMap/maps:10000" was loaded, those rows have no figure.
  long long maps = 10000;
  long long largeMaps = 100000;
  long long sessionMaps = 100000;
  long long baselineMaps = 1000;
  long long smallBurst = 10000;
  long long largeBurst = 100000;
};

// One game tick, 50 ms, used as the yardstick for the waiting times of addMap and of the console
// bursts.
constexpr double kTickSeconds = 0.050;

// The rows of the in-process fill, the remote functions, the console and the one-shot host, in
// the table's order.
std::vector<Row> callRows(const Results& results, const Counts& counts) {
  const long long maps = counts.maps;
  const long long largeMaps = counts.largeMaps;
  const std::string n = "/maps:" + std::to_string(maps);
  const std::string large = "/maps:" + std::to_string(largeMaps);
  // addMap makes one call per iteration, so its time per iteration multiplied by the map count
  // gives the whole loop: 250 us * 10,000 = 2.5 s. That makes it comparable with the whole-process
  // console runs.
  const std::optional<double> inProcessLoop = times(results.seconds("addMap" + n), double(maps));
  const std::optional<double> seekFloor = results.seconds("delMapFloor/check:seek" + n);
  const std::optional<double> getFloor = results.seconds("delMapFloor/check:get" + n);
  // delMap is held to the faster of the two existence checks, which is the stricter comparison.
  // Get is chosen when it is quicker or when only it was measured; with neither measured the floor
  // stays empty under the seek label.
  std::optional<double> cheapestFloor = seekFloor;
  std::string cheapestCheck = "iterator seek";
  if (getFloor && (!seekFloor || *getFloor < *seekFloor)) {
    cheapestFloor = getFloor;
    cheapestCheck = "Get";
  }
  // The list order is the printed order. The p99 target is a ratio to the tick: 1 ms / 50 ms =
  // 0.02. The target of the large listing against the small one allows linear growth plus a tenth:
  // with 100,000 and 10,000 maps, 1.1 * 10 = 11. The session row adds start, loop and stop, so it
  // stays empty unless all three were measured.
  return {
      timeRow("fill, keepAlpha", results.seconds("fill/keepAlpha:1"), "open + read + close",
              results.seconds("fillFloor/keepAlpha:1"), Target::atMost(1.25)),
      timeRow("fill, no alpha", results.seconds("fill/keepAlpha:0"),
              "open + read + close + OR pass", results.seconds("fillFloor/keepAlpha:0"),
              Target::atMost(1.25)),
      timeRow("addMap, in process, one client, per map of " + count(maps),
              results.seconds("addMap" + n), "LevelDB alone: open + read + close + one Put",
              results.seconds("addMapFloor" + n), Target::atMost(1.2)),
      timeRow("addMap, in process, no client, per map of " + count(maps),
              results.seconds("addMapNoClient" + n), "LevelDB alone: open + read + close + one Put",
              results.seconds("addMapFloor" + n), Target::atMost(1.1)),
      timeRow("LevelDB alone: open + read + close + checked Get + one Put",
              results.seconds("addMapFloor/check:get" + n),
              "LevelDB alone: open + read + close + one Put", results.seconds("addMapFloor" + n),
              Target::atMost(1.1)),
      timeRow("addMap p99 latency (median run)",
              times(results.counter("addMap" + n, "p99_ms"), 1e-3), "game tick", kTickSeconds,
              Target::atMost(1e-3 / kTickSeconds, "(1 ms)")),
      timeRow("addMap max latency (worst run)",
              times(results.counter("addMap" + n, "max_ms", "max"), 1e-3), "game tick",
              kTickSeconds, Target::atMost(1.0, "(50 ms)")),
      timeRow("vellum-host console, " + count(maps) + " adds, whole process",
              results.seconds("console" + n),
              "LevelDB alone, the same " + count(maps) + " puts, whole process",
              results.seconds("consoleFloor" + n), Target::atMost(1.15)),
      timeRow("vellum-host console, " + count(maps) + " adds, whole process",
              results.seconds("console" + n), "in process, " + count(maps) + " addMap",
              inProcessLoop, Target::atMost(1.2)),
      timeRow("vellum-host console, " + count(maps) + " adds, whole process",
              results.seconds("console" + n), "in process, session start + adds + stop",
              sum({times(results.counter("addMap" + n, "start_ms"), 1e-3), inProcessLoop,
                   times(results.counter("addMap" + n, "stop_ms"), 1e-3)}),
              Target::atMost(1.2)),
      timeRow("vellum-host add, one shot, whole process", results.seconds("oneShotAdd"),
              "LevelDB alone: open world + one Put + close, whole process",
              results.seconds("oneShotAddFloor"), Target::atMost(1.25)),
      timeRow("getMapList, " + count(maps) + " maps", results.seconds("getMapList" + n),
              "raw LevelDB walk", results.seconds("getMapListFloor" + n), Target::atMost(1.5)),
      timeRow("getMapList, " + count(largeMaps) + " maps", results.seconds("getMapList" + large),
              "raw LevelDB walk", results.seconds("getMapListFloor" + large), Target::atMost(1.5)),
      timeRow("getMapList, " + count(largeMaps) + " maps", results.seconds("getMapList" + large),
              "getMapList, " + count(maps) + " maps", results.seconds("getMapList" + n),
              Target::atMost(1.1 * double(largeMaps) / double(maps))),
      timeRow("delMap, per map of " + count(maps), results.seconds("delMap" + n),
              "cheapest check (" + cheapestCheck + ") + Delete", cheapestFloor,
              Target::atMost(1.5)),
      timeRow("delMap floor: Get + Delete", getFloor, "iterator seek + Delete", seekFloor,
              Target::none()),
      timeRow("delMap floor: blind Delete", results.seconds("delMapFloor/check:none" + n),
              "cheapest check + Delete", cheapestFloor, Target::none()),
  };
}

// One picture of vellum-convert's rows: what it is, its benchmarks' prefix, what its floor is and
// how close to it the converter must come, how much faster than ImageMagick (0: no slower), and
// whether Pillow runs on it and its quality is measured.
struct PictureRows {
  std::string picture;
  // Ends in a slash, because the tool's name is appended directly: "photo/" + "vellum" gives
  // "photo/vellum".
  std::string prefix;
  std::string floor;
  // A ratio to the floor's time: 1.1 allows ten percent more than the bare decoder needs.
  double atMostFloor;
  double fasterThanImageMagick;
  // Adds the Pillow row and also selects the ImageMagick label that mentions the jpeg:size hint.
  bool jpeg;
  bool quality;
};

std::vector<Row> pictureRows(const Results& results, const PictureRows& p) {
  const std::string path = "vellum-convert, " + p.picture;
  // Read once and set against each tool below, so all of the picture's time rows judge the same
  // figure.
  const std::optional<double> vellum = results.seconds(p.prefix + "vellum");
  std::vector<Row> rows = {
      timeRow(path, vellum, p.floor, results.seconds(p.prefix + "floor"),
              Target::atMost(p.atMostFloor)),
      timeRow(
          path, vellum,
          p.jpeg ? "ImageMagick convert -thumbnail, jpeg:size" : "ImageMagick convert -thumbnail",
          results.seconds(p.prefix + "imagemagick"),
          p.fasterThanImageMagick > 0 ? Target::fasterBy(p.fasterThanImageMagick)
                                      : Target::atMost(1.0)),
  };
  if (p.jpeg) {
    rows.push_back(timeRow(path, vellum, "Pillow draft + thumbnail",
                           results.seconds(p.prefix + "pillow"), Target::atMost(1.0)));
  }
  rows.push_back(timeRow(path, vellum, "vipsthumbnail -s 128x128",
                         results.seconds(p.prefix + "vipsthumbnail"), Target::atMost(1.0)));
  // PSNR is stored as a counter on the timing benchmarks, under "vellum" and "imagemagick", so no
  // separate benchmark name is looked up.
  if (p.quality) {
    rows.push_back(qualityRow(path + ", PSNR against Pillow's whole-picture Lanczos",
                              results.counter(p.prefix + "vellum", "psnr_db"), "ImageMagick's",
                              results.counter(p.prefix + "imagemagick", "psnr_db"),
                              Target::atLeast(45)));
  }
  // Memory is compared by the worst run on both sides, since a median could hide a single high
  // peak.
  rows.push_back(
      memoryRow(path + ", peak memory", results.counter(p.prefix + "vellum", "peak_kib", "max"),
                "vipsthumbnail's", results.counter(p.prefix + "vipsthumbnail", "peak_kib", "max"),
                Target::atMost(1.0)));
  return rows;
}

std::vector<Row> allPictureRows(const Results& results) {
  const std::string jpegFloor = "libjpeg-turbo alone, best scale + area fit";
  const std::string pngFloor = "libpng alone + area fit";
  std::vector<Row> rows;
  // The fields follow PictureRows: label, prefix, floor, floor ratio, ImageMagick factor, jpeg,
  // quality. The flags decide how many rows come out: a JPEG picture with quality gives six, the
  // WebP and the large PNG five, and the small PNG four.
  for (const PictureRows& p : std::vector<PictureRows>{
           {"4000 x 3000 4:2:0 photo", "photo/", jpegFloor, 1.1, 1.5, true, true},
           {"4000 x 3000 demo picture", "convert/", jpegFloor, 1.1, 2.0, true, true},
           {"4000 x 3000 demo picture as WebP", "webp/", "libwebp alone, scaled decode", 1.25, 0,
            false, true},
           {"4000 x 3000 photo as PNG", "png/", pngFloor, 1.25, 0, false, true},
           {"64 x 48 PNG", "smallPng/", pngFloor, 2.0, 0, false, false}}) {
    std::vector<Row> more = pictureRows(results, p);
    rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  return rows;
}

// The rows of vellum-convert's grid and batches, and the host's memory over a session.
std::vector<Row> convertAndMemoryRows(const Results& results, const Counts& counts) {
  const long long sessionMaps = counts.sessionMaps;
  const std::string session = "consoleMemory/maps:" + std::to_string(sessionMaps);
  // The counter names carry the map count at which memory was sampled. With the default counts
  // these are rss_100000_kib, rss_50000_kib and rss_1000_kib, so the benchmark has to sample at
  // exactly those points, the middle one being the halved count.
  const std::string atEnd = "rss_" + std::to_string(sessionMaps) + "_kib";
  const std::string atMiddle = "rss_" + std::to_string(sessionMaps / 2) + "_kib";
  const std::string atBaseline = "rss_" + std::to_string(counts.baselineMaps) + "_kib";
  // The batch's size comes from the results rather than from an option. When the counter is
  // missing the labels read "0 photos", and the rows still appear.
  const std::optional<double> pictures = results.counter("batch/vellum", "pictures");
  const std::string photos = count(pictures ? static_cast<long long>(*pictures) : 0) + " photos";
  // The session's end is compared twice: with the early baseline for the growth overall, and with
  // the halfway point to show whether memory is still climbing late in the session.
  return {
      timeRow("vellum-convert --grid 4x4", results.seconds("convert/vellumGrid4x4"),
              "vellum-convert, one face", results.seconds("convert/vellum"), Target::atMost(2.0)),
      timeRow("vellum-convert -o, " + photos, results.seconds("batch/vellum"),
              "Pillow loop, " + photos, results.seconds("batch/pillow"), Target::atMost(0.3)),
      timeRow("vellum-convert -j 1 -o, " + photos, results.seconds("batch/vellumOneThread"),
              "Pillow loop, " + photos, results.seconds("batch/pillow"), Target::atMost(1.0)),
      timeRow("vellum-convert -j 1 -o, " + photos + " to disk",
              results.seconds("batch/vellumOneThread"), "the same to tmpfs (no sync)",
              results.seconds("batch/vellumOneThreadTmpfs"), Target::atMost(1.1)),
      memoryRow("host memory after " + count(sessionMaps) + " adds",
                results.counter(session, atEnd), "after " + count(counts.baselineMaps),
                results.counter(session, atBaseline), Target::growthAtMost(1024)),
      memoryRow("host memory after " + count(sessionMaps) + " adds",
                results.counter(session, atEnd), "after " + count(sessionMaps / 2),
                results.counter(session, atMiddle), Target::growthAtMost(1024)),
  };
}

// vellum-convert's peak memory on a picture at the pixel limit, per format: converted within the
// per-picture limit, or refused at once (and then within it too).
std::vector<Row> limitRows(const Results& results) {
  std::vector<Row> rows;
  for (const auto& [name, what] : std::vector<std::pair<std::string, std::string>>{
           {"webpLossless", "lossless WebP 16383 x 16383"},
           {"gif", "GIF 16000 x 16000"},
           {"png", "PNG 16384 x 16384"},
           {"pngAlpha", "PNG 16384 x 16384 with alpha"},
           {"jpeg", "JPEG 16384 x 16384"}}) {
    // Three outcomes: no counter leaves the label without a suffix, a value above 0 marks the
    // picture as refused, and 0 marks it as converted. The memory limit is the same either way.
    const std::optional<double> refused = results.counter("limit/" + name, "refused");
    const std::string outcome = !refused ? "" : (*refused > 0 ? " (refused)" : " (converted)");
    std::string label = "vellum-convert peak memory, " + what;
    label += outcome;
    // The limit is written in KiB to match the counter: 256 * 1024 = 262,144 KiB, which is 256
    // MiB.
    rows.push_back(memoryRow(label, results.counter("limit/" + name, "peak_kib"), "limit",
                             256.0 * 1024, Target::atMost(1.0, "(256 MiB)")));
  }
  return rows;
}

// The rows of one console burst of burst adds.
std::vector<Row> burstRows(const Results& results, const Counts& counts, long long burst) {
  const std::string name = "burst/maps:" + std::to_string(burst);
  const std::string what = "console burst of " + count(burst) + " adds: ";
  // The benchmark reports a rate, while the last row needs a time per map, so it is inverted
  // there: 4,000 maps per second becomes 0.00025 s.
  const std::optional<double> mapsPerSecond = results.counter(name, "maps_per_s");
  // Waits and reopening use the "max" aggregate, so one bad run is enough to miss the target. The
  // per-map row takes the median and has no target; its peer is the in-process addMap at
  // counts.maps, whatever the burst's size.
  return {
      timeRow(what + "longest wait for an answer (worst run)",
              times(results.counter(name, "max_ms", "max"), 1e-3), "limit", 1.0,
              Target::atMost(1.0, "(1 s)")),
      timeRow(what + "p99.9 wait (worst run)", times(results.counter(name, "p999_ms", "max"), 1e-3),
              "game tick", kTickSeconds, Target::atMost(1.0, "(50 ms)")),
      memoryRow(what + "host's own peak memory (worst run)",
                results.counter(name, "peak_anon_kib", "max"), "limit", 256.0 * 1024,
                Target::atMost(1.0, "(256 MiB)")),
      timeRow(what + "reopening after a kill at its end (worst run)",
              times(results.counter(name, "reopen_ms", "max"), 1e-3), "limit", 1.0,
              Target::atMost(1.0, "(1 s)")),
      timeRow(what + "per map (median run)",
              mapsPerSecond ? std::optional<double>(1.0 / *mapsPerSecond) : std::nullopt,
              "addMap, in process", results.seconds("addMap/maps:" + std::to_string(counts.maps)),
              Target::none()),
  };
}

// The rows of the zlib world against the same world with plain tables: whole vellum-host
// commands, then the in-process walk and the inflation under it.
std::vector<Row> zlibWorldRows(const Results& results, const Counts& counts) {
  // Used only for the labels. The names looked up below carry no map count, so a count that
  // differs from the real run would mislabel these rows without leaving them empty.
  const std::string maps = count(counts.maps) + " maps";
  // Pairs the two variants of one benchmark by suffix: "list" is looked up as "list/world:zlib"
  // and "list/world:plain".
  auto both = [&](const std::string& path, const std::string& name) {
    return timeRow(path + ", zlib world", results.seconds(name + "/world:zlib"),
                   "the same, plain world", results.seconds(name + "/world:plain"), Target::none());
  };
  // The last two rows break the cost down: the walk against inflation alone shows what LevelDB
  // adds to zlib, and the list command against the walk shows what the host adds to LevelDB. No
  // row here has a target, so they only inform.
  return {
      both("vellum-host list, " + maps, "list"),
      both("vellum-host render of one map, " + maps, "render"),
      both("vellum-host add, one shot, " + maps, "add"),
      both("raw LevelDB walk, " + maps, "walk"),
      timeRow("raw LevelDB walk, " + maps + ", zlib world", results.seconds("walk/world:zlib"),
              "zlib alone inflating its data blocks", results.seconds("inflate"), Target::none()),
      timeRow("vellum-host list, " + maps + ", zlib world", results.seconds("list/world:zlib"),
              "raw LevelDB walk, zlib world", results.seconds("walk/world:zlib"), Target::none()),
  };
}

// Every row of the table, in its order.
std::vector<Row> allRows(const Results& results, const Counts& counts) {
  std::vector<Row> rows = callRows(results, counts);
  // Takes its rows by value and moves them out, so the strings of each group are not copied again.
  auto append = [&rows](std::vector<Row> more) {
    rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  };
  append(allPictureRows(results));
  append(convertAndMemoryRows(results, counts));
  append(limitRows(results));
  // The small burst comes first. Each size looks up its own "burst/maps:N" results.
  for (long long burst : {counts.smallBurst, counts.largeBurst}) {
    append(burstRows(results, counts, burst));
  }
  append(zlibWorldRows(results, counts));
  return rows;
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  Counts counts;
  // Maps each option to the field it sets. The pointers refer to counts above, so a value parsed
  // in the loop is in place when the rows are built.
  const std::map<std::string, long long*> options = {{"--maps", &counts.maps},
                                                     {"--large-maps", &counts.largeMaps},
                                                     {"--session-maps", &counts.sessionMaps},
                                                     {"--baseline-maps", &counts.baselineMaps},
                                                     {"--small-burst", &counts.smallBurst},
                                                     {"--large-burst", &counts.largeBurst}};
  Results results;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // Options and result files may be mixed in any order, since nothing is looked up until the
    // loop has ended. An option given last, without a value, fails this test and is then taken for
    // a file name.
    if (auto option = options.find(argument); option != options.end() && i + 1 < argc) {
      *option->second = std::stoll(argv[++i]);
      continue;
    }
    try {
      results.load(argument);
    } catch (const std::exception& error) {
      // The first unreadable file ends the program before any table is printed, so a partial set
      // of results is not shown as a whole report.
      std::fprintf(stderr, "vellum-bench-report: %s: %s\n", argument.c_str(), error.what());
      return 1;
    }
  }

  ReportTable table;
  // Built only now, because the counts shape the names to look up and the results may come from
  // any of the files.
  for (const Row& row : allRows(results, counts)) add(table, row);
  table.print(std::cout);

  // Failures go to stderr after the table, which keeps stdout to the table alone when it is
  // redirected.
  for (const auto& failure : results.failures()) {
    std::fprintf(stderr, "vellum-bench-report: failed: %s\n", failure.c_str());
  }
  // The exit status lets a script judge the run: 0 needs both no recorded benchmark failure and a
  // table that reports itself complete.
  return results.failures().empty() && table.complete() ? 0 : 1;
}
