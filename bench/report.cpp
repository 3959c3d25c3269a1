// vellum-bench-report: reads the JSON that the benchmark programs wrote and prints one table,
// each path against its floor or peer from the same run, with the ratio and the target.
//
//   vellum-bench-report --maps N --large-maps N --session-maps N --baseline-maps N
//                       --small-burst N --large-burst N RESULT.json...
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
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
  void load(const std::string& path) {
    std::ifstream in(path);
    json document = json::parse(in);
    for (const json& entry : document.at("benchmarks")) {
      std::string name = entry.at("run_name").get<std::string>();
      name = name.substr(0, name.find("/iterations:"));
      name = name.substr(0, name.find("/repeats:"));
      if (entry.value("run_type", "") == "aggregate") {
        name += ":" + entry.at("aggregate_name").get<std::string>();
      } else if (entry.value("repetitions", 1) > 1) {
        continue;  // its aggregates stand for it
      }
      if (entry.contains("error_occurred") && entry.at("error_occurred").get<bool>()) {
        failures_.push_back(name + ": " + entry.value("error_message", ""));
      }
      entries_[name].push_back(entry);
    }
  }

  // The wall time of one iteration of name in seconds: its median (or the aggregate asked
  // for) over the runs; nothing when it did not run.
  [[nodiscard]] std::optional<double> seconds(const std::string& name,
                                              const std::string& aggregate = "median") const {
    return statistic(name, aggregate, [](const json& entry) -> std::optional<double> {
      if (!entry.contains("real_time")) return std::nullopt;
      static const std::map<std::string, double> kUnits = {
          {"ns", 1e-9}, {"us", 1e-6}, {"ms", 1e-3}, {"s", 1.0}};
      return entry.at("real_time").get<double>() * kUnits.at(entry.value("time_unit", "ns"));
    });
  }

  // A user counter of name, taken as seconds() takes the time; nothing when it is missing.
  [[nodiscard]] std::optional<double> counter(const std::string& name, const std::string& key,
                                              const std::string& aggregate = "median") const {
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
    if (auto found = entries_.find(name + ":" + aggregate); found != entries_.end()) {
      return field(found->second.front());
    }
    auto found = entries_.find(name);
    if (found == entries_.end()) return std::nullopt;
    std::vector<double> values;
    for (const json& entry : found->second) {
      std::optional<double> value = field(entry);
      if (!value) return std::nullopt;
      values.push_back(*value);
    }
    std::sort(values.begin(), values.end());
    if (aggregate == "max") return values.back();
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

  std::map<std::string, std::vector<json>> entries_;
  std::vector<std::string> failures_;
};

std::optional<double> times(std::optional<double> value, double factor) {
  if (!value) return std::nullopt;
  return *value * factor;
}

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
    if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  std::map<std::string, long long> sizes = {{"--maps", 10000},          {"--large-maps", 100000},
                                            {"--session-maps", 100000}, {"--baseline-maps", 1000},
                                            {"--small-burst", 10000},   {"--large-burst", 100000}};
  Results results;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (sizes.count(argument) != 0 && i + 1 < argc) {
      sizes[argument] = std::stoll(argv[++i]);
      continue;
    }
    try {
      results.load(argument);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "vellum-bench-report: %s: %s\n", argument.c_str(), error.what());
      return 1;
    }
  }
  const long long maps = sizes["--maps"];
  const long long largeMaps = sizes["--large-maps"];
  const long long sessionMaps = sizes["--session-maps"];
  const long long baselineMaps = sizes["--baseline-maps"];
  const std::string n = "/maps:" + std::to_string(maps);
  const std::string large = "/maps:" + std::to_string(largeMaps);
  const std::string session = "consoleMemory/maps:" + std::to_string(sessionMaps);
  const double tick = 0.050;

  ReportTable table;
  table.addTime("fill, keepAlpha", results.seconds("fill/keepAlpha:1"), "open + read + close",
                results.seconds("fillFloor/keepAlpha:1"), Target::atMost(1.25));
  table.addTime("fill, no alpha", results.seconds("fill/keepAlpha:0"),
                "open + read + close + OR pass", results.seconds("fillFloor/keepAlpha:0"),
                Target::atMost(1.25));
  table.addTime("addMap, in process, one client, per map of " + count(maps),
                results.seconds("addMap" + n), "open + read + close + one Put",
                results.seconds("addMapFloor" + n), Target::atMost(1.2));
  table.addTime("addMap, in process, no client, per map of " + count(maps),
                results.seconds("addMapNoClient" + n), "open + read + close + one Put",
                results.seconds("addMapFloor" + n), Target::atMost(1.1));
  table.addTime("addMap floor with the check that a new number is unused",
                results.seconds("addMapFloor/check:get" + n), "open + read + close + one Put",
                results.seconds("addMapFloor" + n), Target::atMost(1.1));
  table.addTime("addMap p99 latency (median run)",
                times(results.counter("addMap" + n, "p99_ms"), 1e-3), "game tick", tick,
                Target::atMost(1e-3 / tick, "(1 ms)"));
  table.addTime("addMap max latency (worst run)",
                times(results.counter("addMap" + n, "max_ms", "max"), 1e-3), "game tick", tick,
                Target::atMost(1.0, "(50 ms)"));
  const std::optional<double> inProcessLoop = times(results.seconds("addMap" + n), double(maps));
  table.addTime("vellum-host console, " + count(maps) + " adds, whole process",
                results.seconds("console" + n), "in process, " + count(maps) + " addMap",
                inProcessLoop, Target::atMost(1.2));
  table.addTime("vellum-host console, " + count(maps) + " adds, whole process",
                results.seconds("console" + n), "in process, session start + adds + stop",
                sum({times(results.counter("addMap" + n, "start_ms"), 1e-3), inProcessLoop,
                     times(results.counter("addMap" + n, "stop_ms"), 1e-3)}),
                Target::atMost(1.2));
  table.addTime("vellum-host add, one shot, whole process", results.seconds("oneShotAdd"),
                "own program: open world + one Put + close", results.seconds("oneShotAddFloor"),
                Target::atMost(2.0));
  table.addTime("getMapList, " + count(maps) + " maps", results.seconds("getMapList" + n),
                "raw LevelDB walk", results.seconds("getMapListFloor" + n), Target::atMost(1.5));
  table.addTime("getMapList, " + count(largeMaps) + " maps", results.seconds("getMapList" + large),
                "raw LevelDB walk", results.seconds("getMapListFloor" + large),
                Target::atMost(1.5));
  table.addTime("getMapList, " + count(largeMaps) + " maps", results.seconds("getMapList" + large),
                "getMapList, " + count(maps) + " maps", results.seconds("getMapList" + n),
                Target::atMost(1.1 * double(largeMaps) / double(maps)));
  const std::optional<double> seekFloor = results.seconds("delMapFloor/check:seek" + n);
  const std::optional<double> getFloor = results.seconds("delMapFloor/check:get" + n);
  std::optional<double> cheapestFloor = seekFloor;
  std::string cheapestCheck = "iterator seek";
  if (getFloor && (!seekFloor || *getFloor < *seekFloor)) {
    cheapestFloor = getFloor;
    cheapestCheck = "Get";
  }
  table.addTime("delMap, per map of " + count(maps), results.seconds("delMap" + n),
                "cheapest check (" + cheapestCheck + ") + Delete", cheapestFloor,
                Target::atMost(1.5));
  table.addTime("delMap floor: Get + Delete", getFloor, "iterator seek + Delete", seekFloor,
                Target::none());
  table.addTime("delMap floor: blind Delete", results.seconds("delMapFloor/check:none" + n),
                "cheapest check + Delete", cheapestFloor, Target::none());
  for (const auto& [picture, prefix, fasterThanImageMagick] :
       {std::tuple{"4000 x 3000 4:2:0 photo", "photo/", 1.5},
        std::tuple{"4000 x 3000 demo picture", "convert/", 2.0}}) {
    const std::string path = std::string("vellum-convert, ") + picture;
    const std::string prefixed = prefix;
    table.addTime(
        path, results.seconds(prefixed + "vellum"), "ImageMagick convert -thumbnail, jpeg:size",
        results.seconds(prefixed + "imagemagick"), Target::fasterBy(fasterThanImageMagick));
    table.addTime(path, results.seconds(prefixed + "vellum"), "Pillow draft + thumbnail",
                  results.seconds(prefixed + "pillow"), Target::atMost(1.0));
    table.addTime(path, results.seconds(prefixed + "vellum"), "vipsthumbnail",
                  results.seconds(prefixed + "vipsthumbnail"), Target::atMost(1.0));
    table.addQuality(path + ", PSNR against Pillow's whole-picture Lanczos",
                     results.counter(prefixed + "vellum", "psnr_db"), "ImageMagick's",
                     results.counter(prefixed + "imagemagick", "psnr_db"), Target::atLeast(45));
  }
  table.addTime("vellum-convert --grid 4x4", results.seconds("convert/vellumGrid4x4"),
                "vellum-convert, one face", results.seconds("convert/vellum"), Target::atMost(2.0));
  table.addTime("vellum-convert -o, 100 JPEGs", results.seconds("batch/vellum"),
                "Pillow loop, 100 JPEGs", results.seconds("batch/pillow"), Target::atMost(0.3));
  table.addTime("vellum-convert -j 1 -o, 100 JPEGs", results.seconds("batch/vellumOneThread"),
                "Pillow loop, 100 JPEGs", results.seconds("batch/pillow"), Target::atMost(1.0));
  table.addTime("vellum-convert -j 1 -o, 100 JPEGs to disk",
                results.seconds("batch/vellumOneThread"), "the same to tmpfs (no sync)",
                results.seconds("batch/vellumOneThreadTmpfs"), Target::atMost(1.1));
  table.addMemory("vellum-convert peak memory",
                  results.counter("convert/vellum", "peak_kib", "max"), "vipsthumbnail's",
                  results.counter("convert/vipsthumbnail", "peak_kib", "max"), Target::atMost(1.5));
  const std::string atEnd = "rss_" + std::to_string(sessionMaps) + "_kib";
  const std::string atMiddle = "rss_" + std::to_string(sessionMaps / 2) + "_kib";
  const std::string atBaseline = "rss_" + std::to_string(baselineMaps) + "_kib";
  table.addMemory("host memory after " + count(sessionMaps) + " adds",
                  results.counter(session, atEnd), "after " + count(baselineMaps),
                  results.counter(session, atBaseline), Target::growthAtMost(1024));
  table.addMemory("host memory after " + count(sessionMaps) + " adds",
                  results.counter(session, atEnd), "after " + count(sessionMaps / 2),
                  results.counter(session, atMiddle), Target::growthAtMost(1024));
  for (long long burst : {sizes["--small-burst"], sizes["--large-burst"]}) {
    const std::string name = "burst/maps:" + std::to_string(burst);
    const std::string what = "console burst of " + count(burst) + " adds: ";
    table.addTime(what + "longest wait for an answer (worst run)",
                  times(results.counter(name, "max_ms", "max"), 1e-3), "limit", 1.0,
                  Target::atMost(1.0, "(1 s)"));
    table.addTime(what + "p99.9 wait (worst run)",
                  times(results.counter(name, "p999_ms", "max"), 1e-3), "game tick", tick,
                  Target::atMost(1.0, "(50 ms)"));
    table.addMemory(what + "host's own peak memory (worst run)",
                    results.counter(name, "peak_anon_kib", "max"), "limit", 256.0 * 1024,
                    Target::atMost(1.0, "(256 MiB)"));
    table.addTime(what + "reopening after a kill at its end (worst run)",
                  times(results.counter(name, "reopen_ms", "max"), 1e-3), "limit", 1.0,
                  Target::atMost(1.0, "(1 s)"));
    std::optional<double> mapsPerSecond = results.counter(name, "maps_per_s");
    table.addTime(what + "per map (median run)",
                  mapsPerSecond ? std::optional<double>(1.0 / *mapsPerSecond) : std::nullopt,
                  "addMap, in process", results.seconds("addMap" + n), Target::none());
  }
  table.print(std::cout);

  for (const auto& failure : results.failures()) {
    std::fprintf(stderr, "vellum-bench-report: failed: %s\n", failure.c_str());
  }
  return results.failures().empty() && table.complete() ? 0 : 1;
}
