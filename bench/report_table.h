#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vellum::bench {

// What a row must show to be met.
struct Target {
  enum class Kind { kAtMost, kFasterBy, kGrowthAtMost, kAtLeast, kNone };
  Kind kind = Kind::kAtMost;
  double bound = 0;
  std::string note;  // shown after the bound, e.g. "(1 ms)"

  // The path takes at most bound times its floor's figure.
  static Target atMost(double bound, std::string note = "") {
    return {Kind::kAtMost, bound, std::move(note)};
  }
  // The peer takes at least factor times the path's figure.
  static Target fasterBy(double factor) { return {Kind::kFasterBy, factor, ""}; }
  // The path's figure exceeds the floor's by at most kib KiB.
  static Target growthAtMost(double kib) { return {Kind::kGrowthAtMost, kib, ""}; }
  // The path's figure is at least bound (a quality in dB), whatever the peer's.
  static Target atLeast(double bound) { return {Kind::kAtLeast, bound, ""}; }
  // No target: the row shows a comparison, e.g. between candidates for a floor.
  static Target none() { return {Kind::kNone, 0, ""}; }
};

// The benchmark results as one table: each path, its figure, its floor's or peer's figure from
// the same run, their ratio, the target and whether it is met.
class ReportTable {
 public:
  // A row of wall times, in seconds; a missing figure leaves the row incomplete.
  void addTime(const std::string& path, std::optional<double> seconds, const std::string& floor,
               std::optional<double> floorSeconds, const Target& target);
  // A row of memory sizes, in KiB.
  void addMemory(const std::string& path, std::optional<double> kib, const std::string& floor,
                 std::optional<double> floorKib, const Target& target);

  // A row of picture qualities, in dB of peak signal-to-noise ratio against a reference.
  void addQuality(const std::string& path, std::optional<double> decibels, const std::string& peer,
                  std::optional<double> peerDecibels, const Target& target);

  // True when every row had both its figures.
  [[nodiscard]] bool complete() const;

  // Writes the table as Markdown.
  void print(std::ostream& out) const;

 private:
  struct Row {
    std::string path;
    std::optional<double> figure;
    std::string floor;
    std::optional<double> floorFigure;
    Target target;
    enum class Unit { kSeconds, kKiB, kDecibels } unit = Unit::kSeconds;
  };

  std::vector<Row> rows_;
};

}  // namespace vellum::bench
